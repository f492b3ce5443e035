// The smallest Qt Widgets program that shows a window of the knowledge window's size: the part
// of start-up that any Qt 6 window pays.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(690, 595);
    window.show();
    return QApplication::exec();
}

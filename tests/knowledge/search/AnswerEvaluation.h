#pragma once

// The labelled set of trouble reports and the entries that answer them
// (fixtures/answer-evaluation.txt, whose head describes its form), and the figures a ranking
// reaches on it. The benchmark reads it too, to compare the ranking with its reference.

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

struct EvaluationEntry {
    std::int64_t key = 0;
    QString question, answer;
};

struct EvaluationReport {
    std::int64_t answer = 0; // the key of the entry that answers it
    QString text;
    bool heldOut = false; // out of sight while the ranking was tuned
};

struct EvaluationSet {
    std::vector<EvaluationEntry> entries;
    std::vector<EvaluationReport> reports;
};

// Empty when the file cannot be read.
inline EvaluationSet readEvaluationSet(const QString& path) {
    EvaluationSet set;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return set;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const auto joined = [](QStringList block) {
        while (!block.isEmpty() && block.back().trimmed().isEmpty())
            block.removeLast();
        return block.join(QStringLiteral("\r\n"));
    };
    enum class In { Nothing, Question, Answer, Report } in = In::Nothing;
    QStringList block;
    const auto close = [&] {
        if (in == In::Answer)
            set.entries.back().answer = joined(block);
        else if (in == In::Question)
            set.entries.back().question = joined(block);
        else if (in == In::Report)
            set.reports.back().text = joined(block);
        block.clear();
    };
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("== entry "))) {
            close();
            set.entries.push_back({line.mid(9).trimmed().toLongLong(), {}, {}});
            in = In::Question;
        } else if (line.startsWith(QLatin1String("== report "))) {
            close();
            const bool heldOut = set.reports.size() % 3 == 2;
            set.reports.push_back({line.mid(10).trimmed().toLongLong(), {}, heldOut});
            in = In::Report;
        } else if (in == In::Question && line == QLatin1String("-- answer")) {
            close();
            in = In::Answer;
        } else if (in != In::Nothing) {
            block.append(line);
        }
    }
    close();
    return set;
}

struct EvaluationFigures {
    std::size_t reports = 0;
    double recallAt1 = 0, recallAt3 = 0, recallAt5 = 0, mrrAt5 = 0;
};

// `rank` gives the keys a ranking suggests for a report, best first.
inline EvaluationFigures
evaluate(const std::vector<EvaluationReport>& reports,
         const std::function<std::vector<std::int64_t>(const QString&)>& rank,
         const std::function<bool(const EvaluationReport&)>& counted) {
    EvaluationFigures figures;
    for (const EvaluationReport& report : reports) {
        if (!counted(report))
            continue;
        ++figures.reports;
        const std::vector<std::int64_t> keys = rank(report.text);
        for (std::size_t i = 0; i < keys.size() && i < 5; ++i) {
            if (keys[i] != report.answer)
                continue;
            figures.recallAt1 += i < 1 ? 1 : 0;
            figures.recallAt3 += i < 3 ? 1 : 0;
            figures.recallAt5 += 1;
            figures.mrrAt5 += 1.0 / static_cast<double>(i + 1);
            break;
        }
    }
    if (figures.reports > 0) {
        const auto n = static_cast<double>(figures.reports);
        figures.recallAt1 /= n;
        figures.recallAt3 /= n;
        figures.recallAt5 /= n;
        figures.mrrAt5 /= n;
    }
    return figures;
}

} // namespace testsupport

#pragma once

namespace reportmail {

// `CategorySync`: on while the window sets the category ticks from the attachment list, so the
// click handlers that those changes raise do nothing.
class CategorySync {
public:
    class Hold {
    public:
        explicit Hold(CategorySync& sync)
            : sync_(sync) {
            sync_.on_ = true;
        }
        ~Hold() { sync_.on_ = false; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CategorySync& sync_;
    };

    bool isOn() const { return on_; }

private:
    bool on_ = false;
};

// What a click on a category box leads to. A category cannot be unticked by a click: a click
// that unticked the box ticks it again and repeats the category's action (a new archive, a new
// dialog, a new screen copy).
struct CategoryClick {
    bool perform = false; // run the category's action
    bool retick = false;  // tick the box again first
};
CategoryClick categoryClick(const CategorySync& sync, bool tickedAfterClick);

} // namespace reportmail

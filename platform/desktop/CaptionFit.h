#pragma once

class QWidget;

namespace platform {

// The fixed layouts were drawn for a face whose metrics differ from the fonts here and for a
// check-box indicator narrower than this style's, so some captions would be cut off. This keeps
// every position and size where the caption fits, and otherwise:
// - labels, check boxes and option buttons give up the room their caption does not use (the
//   caption stays where it is drawn), so they no longer lie under their neighbours;
// - a label, button, check box or option button too narrow for its caption (with the style's
//   indicator and margins), or a label too low for its text, grows just enough: into free room
//   after it, then before it; a control that the window's edge stops widens the window.
// Call once the window's controls are placed, before it is shown. Controls hidden at that
// moment are left alone, and nothing is moved under them.
void fitCaptions(QWidget& window);

} // namespace platform

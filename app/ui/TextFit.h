// One rule for every label, check box and button that a page places by hand (no layout):
// it takes the width its text needs, as far as the next control to its right allows; where
// that is too narrow, a label wraps to more lines, growing upwards towards its own place
// so that the control it names does not move. Nothing is cut or elided, no control moves,
// and the page's minimum size grows with what its texts need, so the window grows too.
#pragma once

class QWidget;

namespace brivelo::ui {

// Fits the hand-placed texts of every container below `root` (and of `root`), now and
// again whenever a container is shown or one of its texts changes.
void KeepTextsFitted(QWidget* root);

// One pass over the direct children of `container`.
void FitTexts(QWidget* container);

}  // namespace brivelo::ui

// Pictures turned into the 8-bit grey Tesseract reads.
#pragma once

#include <QImage>

namespace tarnix::platform::ocr {

// `picture` in grey (qGray's weights), transparent parts laid on white (a
// transparent pixel would read as black). A picture already grey is returned
// as it is; a null picture gives a null one. Qt's own conversion to grey goes
// through its colour management, several times the cost of the picture's
// text layout for a screenshot.
QImage grayOnWhite(const QImage& picture);

}  // namespace tarnix::platform::ocr

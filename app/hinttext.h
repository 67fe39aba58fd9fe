// Line edits that show a grey hint while empty: the text colour tells whether
// the edit shows its hint.
#pragma once

class QColor;
class QLineEdit;

namespace HintText {

// True when the edit's text is grey, that is it shows its hint.
bool showsHint(const QLineEdit* edit);

// Gives the edit a palette whose text has the colour in every colour group.
void setTextColour(QLineEdit* edit, const QColor& colour);

} // namespace HintText

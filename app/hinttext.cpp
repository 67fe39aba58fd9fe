/*
 * Keeps the hint state in the text colour alone, so any text coloured exactly Qt::gray counts as a
 * hint.
 */
#include "hinttext.h"

#include <QLineEdit>
#include <QPalette>

namespace HintText {

bool showsHint(const QLineEdit* edit)
{
    return edit->palette().color(QPalette::Text) == QColor(Qt::gray);
}

void setTextColour(QLineEdit* edit, const QColor& colour)
{
    QPalette palette;
    palette.setColor(QPalette::Text, colour);
    edit->setPalette(palette);
}

} // namespace HintText

/*
 * Draws the text elided at the right to the label's present width and asks for a minimum width of
 * one ellipsis, so the status bar never holds the window wide. shownText is the one place the
 * elision is computed: the painting and the tooltip both go through it, so the tooltip appears
 * exactly when the drawn line lost part of the text.
 */
#include "app/status_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

StatusNoteLabel::StatusNoteLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize StatusNoteLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Width of a single ellipsis plus the margins; the height stays QLabel's.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right() + 2 * margin(),
                 QLabel::minimumSizeHint().height());
}

QSize StatusNoteLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1,
                 QLabel::sizeHint().height());
}

QString StatusNoteLabel::shownText() const
{
    // The width available is the contents rectangle less the margin on both sides, the same area
    // paintEvent draws into.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

void StatusNoteLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}

bool StatusNoteLabel::event(QEvent* e)
{
    // The whole text when the line cannot show it, else a tooltip set by hand.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (shownText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled here in both cases, so QLabel adds no tooltip of its own.
        return true;
    }
    return QLabel::event(e);
}

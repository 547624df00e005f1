#pragma once
// A label of the status bar that never widens the window: its text, however
// long, is shown on one line elided at the right, the whole of it in the
// tooltip. It asks for no more width than an ellipsis, so the status bar
// sets no minimum width of the window; text() is the whole text, so notes
// are appended to what the line says (status_text.h) as to a plain label.
#include <QLabel>

class StatusNoteLabel : public QLabel
{
public:
    explicit StatusNoteLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as the line shows it in its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

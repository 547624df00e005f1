#pragma once
// Keeps the status line's text (the grid size, say) across an operation that
// writes its progress there: what the line said before comes back when the
// keeper goes, so the line never goes on announcing a step that has ended
// ("Recalc forward" after an inversion) or goes blank after a save.
//
//   {
//       StatusTextKeeper keep(progress_label);
//       ... progress_label->setText("Saving ...") ...
//   }   // the text from before is back
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>

// The status line's text followed by a note as a sentence of its own, begun
// with a capital letter (a note may be written to follow a semicolon): after
// a blank when the text ends a sentence already, otherwise after ". ".
inline QString status_sentence_after(const QString& shown, const QString& note)
{
    if (note.isEmpty())
        return shown;
    if (shown.isEmpty())
        return note;
    const QChar last = shown.back();
    const bool ends_sentence = last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?');
    return shown + (ends_sentence ? QStringLiteral(" ") : QStringLiteral(". ")) + note.front().toUpper() +
           note.mid(1);
}

// Notes for the status line, each a sentence of its own.
inline QString status_sentences(const QStringList& notes)
{
    QString text;
    for (const QString& note : notes)
        text = status_sentence_after(text, note);
    return text;
}

// Adds a note after what the status line says (a grid size the view has put
// there, say) as a sentence of its own (status_sentence_after). Nothing for
// an empty note or no line.
inline void append_status_note(QLabel* label, const QString& note)
{
    if (note.isEmpty() || !label)
        return;
    label->setText(status_sentence_after(label->text(), note));
}

// Adds the note as append_status_note does, unless the line shows it already.
inline void keep_status_note(QLabel* label, const QString& note)
{
    if (note.isEmpty() || !label || label->text().contains(note))
        return;
    append_status_note(label, note);
}

class StatusTextKeeper
{
public:
    explicit StatusTextKeeper(QLabel* label) : label_(label), text_(label ? label->text() : QString()) {}
    ~StatusTextKeeper()
    {
        if (label_)
            label_->setText(text_);
    }
    StatusTextKeeper(const StatusTextKeeper&) = delete;
    StatusTextKeeper& operator=(const StatusTextKeeper&) = delete;

private:
    QPointer<QLabel> label_;
    QString text_;
};

#pragma once
// A line for screen readers only: each Say() is read out once, as said. It takes
// no room and draws nothing; the owner decides what is worth saying and when.

#include <QList>
#include <QWidget>

class TSpokenLine : public QWidget {
    Q_OBJECT
public:
    explicit TSpokenLine(QWidget* Parent = nullptr);

    // The last thing said; screen readers find it here too.
    QString Text() const { return FText; }
    void Say(const QString& Text);
    // The notification that carries the last thing said (null before the first).
    QWidget* LastSaid() const { return FLast; }

private:
    QString FText;
    QList<QWidget*> FLines;
    QWidget* FLast = nullptr;
    int FNext = 0;
};

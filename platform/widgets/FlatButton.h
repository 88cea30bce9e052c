#pragma once
// A push button with a flat look. Tab reaches it, a click leaves the focus where
// it was, and its underlined letter with Alt presses it at once.

#include <QPushButton>

class TFlatButton : public QPushButton {
    Q_OBJECT
public:
    explicit TFlatButton(const QString& Text, QWidget* Parent = nullptr);

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    bool FHovered = false;
};

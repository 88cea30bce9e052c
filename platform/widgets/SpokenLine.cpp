#include "platform/widgets/SpokenLine.h"

#include <QAccessibleWidget>

namespace {

// One thing said, kept as its own object: a screen reader fetches the text some
// time after the event, and by then the next line may have been said.
class TSpokenText : public QWidget {
    Q_OBJECT
public:
    explicit TSpokenText(QWidget* Parent) : QWidget(Parent) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(0, 0);
        hide();
    }
    QString Text;
};

// A notification to assistive technology, named by what it says.
class TSpokenTextAccessible : public QAccessibleWidget {
public:
    explicit TSpokenTextAccessible(TSpokenText* Line)
        : QAccessibleWidget(Line, QAccessible::Notification) {}

    QString text(QAccessible::Text Type) const override {
        if (Type == QAccessible::Name)
            return static_cast<const TSpokenText*>(object())->Text;
        return QAccessibleWidget::text(Type);
    }
};

QAccessibleInterface* SpokenTextAccessibleFactory(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String(TSpokenText::staticMetaObject.className()) && Object &&
        Object->isWidgetType())
        return new TSpokenTextAccessible(static_cast<TSpokenText*>(Object));
    return nullptr;
}

// Lines in turn: enough that a slow screen reader still finds each one's text.
constexpr int Lines = 8;

} // namespace

TSpokenLine::TSpokenLine(QWidget* Parent) : QWidget(Parent) {
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(SpokenTextAccessibleFactory);
        return true;
    }();
    Q_UNUSED(FactoryInstalled);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    for (int i = 0; i < Lines; ++i)
        FLines << new TSpokenText(this);
}

void TSpokenLine::Say(const QString& Text) {
    if (Text.isEmpty())
        return;
    FText = Text;
    // Qt's Linux accessibility bridge (6.4) has no announcement event, and it sends
    // a changed name or description as a reference to the object instead of the
    // text, which a screen reader drops. A notification that comes into view is
    // read out with its name: so each line is a notification of its own, shown.
    if (FLast)
        FLast->hide();
    auto* Line = static_cast<TSpokenText*>(FLines[FNext]);
    FNext = (FNext + 1) % Lines;
    Line->hide();
    Line->Text = Text;
    Line->show();
    FLast = Line;
}

#include "SpokenLine.moc"

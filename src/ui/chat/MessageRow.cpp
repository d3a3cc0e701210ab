#include "ui/chat/MessageRow.h"

#include "core/DisplayText.h"
#include "ui/chat/ChatPresentation.h"
#include "ui/theme/Contrast.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

namespace {

// The message text on a rounded fill; selectable so it can be copied.
class Bubble : public QLabel {
public:
    explicit Bubble(const QString& text, QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);  // verbatim: never rich text, never a lookup key
        setText(DisplayText::shown(text, DisplayText::Lines::multiple));  // nor direction or control codes
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContentsMargins(padding);
    }
    static constexpr QMargins padding{11, 7, 11, 7};
    void setFill(const QColor& fill)
    {
        m_fill = fill;
        update();
    }

protected:
    // A frame sets its contents margins to its frame's widths when its style changes (the row
    // moved under another window's style sheet, as a kept conversation does on each visit to
    // its tab), and to nothing while it has no size yet: the padding is the bubble's own.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange && contentsMargins() != padding) setContentsMargins(padding);
    }
    int heightForWidth(int width) const override
    {
        QLabel::heightForWidth(width);  // the label lays its text out first (and resets its wrap)
        breakLongWords();
        return QLabel::heightForWidth(width);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::heightForWidth(width());
        breakLongWords();
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_fill);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        QLabel::paintEvent(event);
    }

private:
    // A label wraps only between words, so a word wider than the bubble (a path, a hash, a
    // link) ran past its edge. Its document is told to break such a word anywhere, after the
    // label has laid the text out, which sets the wrap back each time. The text itself stays
    // as it is: a copied link holds no inserted break.
    void breakLongWords() const
    {
        auto* document = findChild<QTextDocument*>();
        if (!document) return;
        QTextOption option = document->defaultTextOption();
        if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere) return;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document->setDefaultTextOption(option);
    }

    QColor m_fill;
};

QFont smallMonospaced(qreal size)
{
    QFont f = systemFont(size);
    f.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    return f;
}

}  // namespace

MessageRow::MessageRow(ChatMessage message, const PaletteTheme& theme, QWidget* parent)
    : QWidget(parent), m_message(std::move(message))
{
    const ChatPresentation::RowLook look = ChatPresentation::messageRow(m_message, theme);
    const bool trailing = look.side == ChatPresentation::Side::trailing;
    const Qt::Alignment align = trailing ? Qt::AlignRight : Qt::AlignLeft;

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_bubble = new Bubble(m_message.text, this);
    column->addWidget(m_bubble, 0, align);
    if (look.showsUndo) {
        m_undo = new QPushButton(ChatPresentation::undoText, this);
        m_undo->setFlat(true);
        m_undo->setAutoDefault(false);
        m_undo->setCursor(Qt::PointingHandCursor);
        m_undo->setFont(systemFont(11, QFont::DemiBold));
        connect(m_undo, &QPushButton::clicked, this, &MessageRow::undo);
        column->addWidget(m_undo, 0, align);
    }
    if (look.backendLabel) {
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setText(*look.backendLabel);
        m_label->setFont(smallMonospaced(9));
        column->addWidget(m_label, 0, align);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(0);
    if (trailing) {
        row->addSpacing(ChatPresentation::minimumGap);
        row->addStretch(1);
        row->addLayout(column);
    } else {
        row->addLayout(column);
        row->addStretch(1);
        row->addSpacing(ChatPresentation::minimumGap);
    }
    setTheme(theme);
}

void MessageRow::setTheme(const PaletteTheme& theme)
{
    const ChatPresentation::RowLook look = ChatPresentation::messageRow(m_message, theme);
    auto* bubble = static_cast<Bubble*>(m_bubble);
    bubble->setFill(look.bubbleFill);
    bubble->setFont(theme.monoFont.font());
    fitBubble();
    QPalette pal = bubble->palette();
    // The text shaded, if need be, to read on the bubble's fill over the page.
    const QColor ink = inkOn(look.textColor, {over(look.bubbleFill, theme.background)}, 5.0);
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::Highlight, withOpacity(theme.accent, 0.45));
    pal.setColor(QPalette::HighlightedText, theme.textBright);
    bubble->setPalette(pal);
    if (m_undo) {
        QPalette p = m_undo->palette();
        p.setColor(QPalette::ButtonText, theme.accentSecondary);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(theme.accentSecondary, 0.45));
        m_undo->setPalette(p);
    }
    if (m_label) {
        QPalette p = m_label->palette();
        p.setColor(QPalette::WindowText, theme.textDim);
        m_label->setPalette(p);
    }
}

void MessageRow::resizeEvent(QResizeEvent* event)
{
    fitBubble();
    QWidget::resizeEvent(event);
}

void MessageRow::fitBubble()
{
    // A short line keeps a snug bubble; a long one wraps at the row's width, leaving the
    // free space beside it. The width is fixed so the label's height follows its wrapping.
    const QMargins margins = layout()->contentsMargins();
    const int available = std::max(60, width() - margins.left() - margins.right() - ChatPresentation::minimumGap);
    const QFontMetrics fm(m_bubble->font());
    int natural = 0;
    for (const QString& line : m_bubble->text().split(QLatin1Char('\n')))
        natural = std::max(natural, fm.horizontalAdvance(line));
    const QMargins inner = m_bubble->contentsMargins();
    natural += inner.left() + inner.right() + 2;
    m_bubble->setFixedWidth(std::min(natural, available));
}

void MessageRow::undo()
{
    // One undo per reply: the button stays where it was but cannot put the state back twice.
    m_undo->setEnabled(false);
    if (m_message.undo) m_message.undo();
}

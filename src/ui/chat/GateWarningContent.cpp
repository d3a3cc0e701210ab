#include "ui/chat/GateWarningContent.h"

#include "core/DisplayText.h"

GateWarningContent GateWarningContent::make(const TavrilonAction& action, const GateDecision& decision,
                                            const PaletteTheme& theme)
{
    GateWarningContent c;
    c.icon = QStringLiteral("exclamationmark.triangle.fill");
    c.iconColor = theme.warning;
    switch (decision.kind()) {
    case GateDecision::Kind::warnFinal: c.title = QStringLiteral("Last warning: ") + DisplayText::shown(action.title); break;
    case GateDecision::Kind::blockedNeedsYolo:
        c.icon = QStringLiteral("lock.fill");
        c.iconColor = theme.danger;
        c.title = QStringLiteral("Blocked \u2014 needs YOLO");
        c.note = blockedNote;
        break;
    case GateDecision::Kind::allowYolo: c.title = QStringLiteral("YOLO armed \u2014 confirm"); break;
    case GateDecision::Kind::warnFirst:
    case GateDecision::Kind::allowFree:
    case GateDecision::Kind::allowWithUndo: c.title = QStringLiteral("Heads up: ") + DisplayText::shown(action.title); break;
    }
    // Titles and details name processes and files the user typed or the machine runs.
    c.detail = DisplayText::shown(action.detail, DisplayText::Lines::multiple);
    if (!action.saferAlternatives.isEmpty())
        c.safer = Card{QStringLiteral("Try this first \u2014 safer").toUpper(), theme.success, action.saferAlternatives};
    if (!action.concerns.isEmpty())
        c.concerns = Card{QStringLiteral("What you're allowing").toUpper(), theme.danger, action.concerns};
    c.cancelLabel = QStringLiteral("Cancel");
    const bool proceed = decision.kind() == GateDecision::Kind::allowYolo;
    c.trailing = proceed ? Trailing::proceed : Trailing::armYolo;
    c.trailingLabel = proceed ? QStringLiteral("Proceed") : QStringLiteral("Arm YOLO\u2026");
    c.trailingColor = theme.danger;
    return c;
}

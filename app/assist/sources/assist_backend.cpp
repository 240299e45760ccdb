/*
 * Builds the texts that name a backend and decides whether its destination is this computer. The
 * label and the status chip both start from the mode's name and join their parts with the same
 * separator, leaving out an empty model. The destination check first strips brackets and port,
 * then compares the bare host without regard to case.
 */
#include "assist/sources/assist_backend.h"

#include <QLocale>

namespace tarnix::assist {

namespace {

// Four decimal parts of 0 to 255, the first 127: the IPv4 loopback block.
bool isIPv4Loopback(QStringView host) {
    const auto parts = host.split(u'.');
    if (parts.size() != 4) return false;
    for (QStringView part : parts) {
        // At most three digits, so `toInt` cannot overflow below.
        if (part.isEmpty() || part.size() > 3) return false;
        // `toInt` alone would also accept a sign, as in "+127".
        for (QChar c : part) {
            if (c < u'0' || c > u'9') return false;
        }
        if (part.toInt() > 255) return false;
    }
    return parts.front().toInt() == 127;
}

}  // namespace

QString modeLabel(AssistMode mode) {
    return mode == AssistMode::local ? QStringLiteral("Local AI") : QStringLiteral("Cloud AI");
}

QString thisComputerDestination() {
    return QStringLiteral("This computer");
}

QString AssistBackendDescriptor::label() const {
    QString text = modeLabel(mode) + itemSeparator() + provider;
    if (!model.isEmpty()) text += itemSeparator() + model;
    return text;
}

bool AssistBackendDescriptor::isOnThisComputer(const QString& destination) {
    if (destination == thisComputerDestination() || destination == QLatin1StringView("This Mac"))
        return true;
    const QString lower = destination.toLower();
    QStringView host = lower;
    const qsizetype close = lower.indexOf(u']');
    if (lower.startsWith(u'[') && close > 0) {
        // "[::1]:8080" has its closing bracket at 4, so the three characters from 1 give "::1".
        host = QStringView(lower).sliced(1, close - 1);
    } else if (lower.count(u':') == 1) {
        // Only a single colon marks a port. A bare "::1" has two and must stay whole.
        host = QStringView(lower).first(lower.lastIndexOf(u':'));
    }
    return host == QLatin1StringView("localhost") || host == QLatin1StringView("::1") ||
           isIPv4Loopback(host);
}

QString AssistRecovery::title() const {
    switch (kind_) {
        case Case::openSystemSettings:
            return title_;
        case Case::openAssistSettings:
            return QStringLiteral("Open Assist Settings");
        case Case::retry:
            return QStringLiteral("Try Again");
    }
    return {};
}

QString AssistStatusText::chip(const AssistBackendDescriptor& descriptor,
                               const AssistWindowReport& window) {
    QString name = descriptor.provider;
    if (!descriptor.model.isEmpty()) name += itemSeparator() + descriptor.model;
    const QString head = modeLabel(descriptor.mode) + itemSeparator() + name + itemSeparator();
    // Zero or less means an unknown size, so no number is shown.
    if (window.tokens < 1) return head + QStringLiteral("context window unavailable");
    QString text = head + QLocale().toString(window.tokens) + QStringLiteral("-token window");
    if (!window.reported) text += itemSeparator() + QStringLiteral("the window was not reported");
    return text;
}

}  // namespace tarnix::assist

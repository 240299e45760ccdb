// Announcements reach the accessibility layer with their text: the status
// element the alert is raised on reads the text as its accessible name.
#include "actions/announcer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>

#include <vector>

#include "testing/widget_test_app.h"

namespace tarnix::actions {
namespace {

TEST(AccessibleAnnouncer, EveryAnnouncementCarriesItsText) {
    qt_test::widgetTestApp();
    AccessibleAnnouncer announcer;
    QLineEdit field;
    field.show();
    const std::vector<std::pair<QString, QObject*>> cases = {
        {QStringLiteral("3 results"), &field},  // about a view: in its window
        {QStringLiteral("Pinned: Tarnix stays open until Esc"), nullptr},  // about nothing shown
        {QStringLiteral("Tag Red added"), &field},
    };
    for (const auto& [text, element] : cases) {
        SCOPED_TRACE(text.toStdString());
        announcer.announce(text, element);
        QWidget* status = announcer.statusElement();
        ASSERT_NE(status, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(status);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), text);
        EXPECT_EQ(status->window() == field.window(), element != nullptr);
    }
    announcer.announce(QString(), &field);  // an empty text says nothing
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(announcer.statusElement())->text(QAccessible::Name),
        QStringLiteral("Tag Red added"));
}

}  // namespace
}  // namespace tarnix::actions

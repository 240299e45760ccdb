/*
 * Checks the form builders on real widgets: label and hint sizing, the height of a scrolling page,
 * and the answers of an alert. Each test first calls widgetTestApp(), as widgets need a
 * QApplication. Widgets made without a parent are held in unique_ptr.
 */
#include "forms/settings_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "testing/widget_test_app.h"

namespace tarnix::forms {
namespace {

TEST(SettingsFormTest, AnEmptyLabelKeepsItsLineAndHintsWrap) {
    qt_test::widgetTestApp();
    std::unique_ptr<QLabel> empty(makeLabel({}, true, 13));
    EXPECT_GT(empty->sizeHint().height(), 0);
    EXPECT_GE(empty->minimumHeight(), empty->fontMetrics().height());
    std::unique_ptr<QLabel> hint(
        makeHint("A long hint that wraps to the width of the form it is placed in."));
    EXPECT_TRUE(hint->wordWrap());
    std::unique_ptr<QCheckBox> box(makeCheckbox("A checkbox with a rather long title"));
    EXPECT_EQ(box->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST(SettingsFormTest, APageLongerThanTheWindowEndsAtItsLastControl) {
    qt_test::widgetTestApp();
    SettingsForm form(10, QMargins(22, 18, 22, 24));
    // Fourteen sections make the form taller than the 480 of the page below.
    for (int i = 0; i < 14; ++i) {
        form.add(makeSectionHeading(QStringLiteral("Section %1").arg(i)));
        form.add(makeHint(QStringLiteral("A hint long enough to wrap onto a second line at the "
                                         "form's width, as the tabs' explanations do, %1.")
                              .arg(i)));
        form.add(makeCheckbox(QStringLiteral("A switch")));
    }
    QCheckBox* last = form.add(makeCheckbox(QStringLiteral("The last switch")));
    // The page now owns the form's widgets, so `last` is valid as long as `page` lives.
    std::unique_ptr<QScrollArea> page(form.finish(640));
    page->resize(680, 480);
    page->show();
    // Showing and laying out take effect through events; the geometry is read only after them.
    QCoreApplication::processEvents();
    QWidget* body = page->widget();
    // If the page did not scroll, the closing stretch would fill the space below the last control
    // and the measurement would mean nothing.
    ASSERT_GT(body->height(), page->viewport()->height()) << "the page does not scroll";
    // Scrolled to the end, what is left below the last control is the
    // form's bottom inset, not an empty tail.
    const int below = body->height() - last->geometry().bottom() - 1;
    // 24 is the bottom inset given above, with 4 to spare. QRect's bottom() is the last row
    // inside, hence the 1 taken off: a body of 1000 and a bottom of 975 leave 24.
    EXPECT_LE(below, 24 + 4);
}

TEST(SettingsFormTest, AnAlertAnswersWithThePositionOfTheChosenButton) {
    qt_test::widgetTestApp();
    for (int chosen : {0, 1}) {
        // Queued beforehand because showAlert blocks; it fires inside the alert's own event loop.
        QTimer::singleShot(0, [chosen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->defaultButton()->text(), "Delete");
            // Buttons are picked by their text, as buttons() need not follow the order they were
            // added in.
            box->buttons().at(0)->text() == (chosen == 0 ? "Delete" : "Cancel")
                ? box->buttons().at(0)->click()
                : box->buttons().at(1)->click();
        });
        EXPECT_EQ(showAlert(AlertStyle::warning, "Delete x?", "It goes.", {"Delete", "Cancel"}),
                  kFirstButton + chosen);
    }
}

}  // namespace
}  // namespace tarnix::forms

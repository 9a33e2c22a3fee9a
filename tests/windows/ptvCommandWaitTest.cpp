#include "DocFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace ptv;
using namespace ptv::test;

namespace {

using TCommandWaitFixture = TDocFixture;

} // namespace

// A box that opens while a command waits for a stroke's dabs (a message of the recovery copies,
// say) takes keys and presses as any box does: Escape closes that box alone, the stroke is not
// cancelled, and the wait goes on to the last dab. Keys typed to the program's own windows during
// the wait are still kept for after it.
TEST_F(TCommandWaitFixture, ABoxOpenedDuringTheWaitIsAnswerable) {
    Press(ViewPoint(100, 100));
    for (int x = 110; x <= 500; x += 10)
        Move(ViewPoint(x, 100 + x / 4));
    Release(ViewPoint(500, 225));
    const int queued = Doc->FBrushThread->QueueCount();
    ASSERT_GT(queued, 100);
    const std::uint64_t painted = TfrmDoc::PaintedDabs;

    int answer = -1;
    bool escapeReached = false, clickReached = false;
    QTimer::singleShot(0, Doc, [&] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pintavel"), QStringLiteral("Trouble"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        // The painter answers with Escape; should the box take no keys, it is closed after a while
        // so that the test fails instead of hanging.
        QTimer::singleShot(50, &box, [&] {
            escapeReached = true;
            QTest::keyClick(&box, Qt::Key_Escape);
        });
        QTimer::singleShot(5000, &box, [&] { box.done(-2); });
        answer = box.exec();
        // A second box, answered with the mouse.
        QMessageBox second(QMessageBox::Warning, QStringLiteral("Pintavel"), QStringLiteral("Again"),
                           QMessageBox::Ok);
        QTimer::singleShot(50, &second, [&] {
            clickReached = true;
            QTest::mouseClick(second.button(QMessageBox::Ok), Qt::LeftButton);
        });
        QTimer::singleShot(5000, &second, [&] { second.done(-2); });
        EXPECT_EQ(second.exec(), QMessageBox::Ok);
    });
    EXPECT_TRUE(Doc->FinishDabs()) << "the stroke was not cancelled";
    EXPECT_TRUE(escapeReached);
    EXPECT_TRUE(clickReached);
    EXPECT_EQ(answer, QMessageBox::Cancel) << "Escape closed the box";
    EXPECT_EQ(Doc->FBrushThread->QueueCount(), 0);
    EXPECT_GE(TfrmDoc::PaintedDabs - painted, std::uint64_t(queued));
    EXPECT_EQ(Doc->FHistory.RedoCount(), 0) << "nothing was undone";
}

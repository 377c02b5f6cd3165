// Loss-compensation tables and impedance controllers.
#include <dud/core/calibration/impedanceprovider.h>
#include <dud/core/calibration/losscompensations.h>
#include <dud/core/calibration/systemimpedance.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <message_log.h>

namespace {

using namespace dud;
using namespace dud::core;
using Entry = LossCompensationsModel::Entry;

// Returns the full path. The local QFile closes on return, so the text is on disk before the
// caller opens it, and WriteOnly truncates, so cases can reuse one file name.
QString writeText(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Text);
    file.write(text.toUtf8());
    return file.fileName();
}

// A refused file must leave the model as it was, without a partial load and without a signal.
TEST(LossCompensations, LctFilesAreReadStrictly)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QString text;
        bool accepted;
    };
    const QString valid =
        "[Loss Compensation]\nCount=2\nFrequency[0]=1e9\nLoss[0]=0.5\nFrequency[1]=2e9\nLoss[1]=0.8\n";
    // Pairs have to come in index order from 0, key names are case-sensitive, and the announced
    // count must be met by the lines. Blank lines and leading whitespace are accepted, but a
    // comment after the last pair is not.
    const std::vector<Case> cases{
        {"plain", valid, true},
        {"blank lines and indentation",
         "\n  [Loss Compensation]\n\nCount=2\n   Frequency[0]=1e9\n\tLoss[0]=0.5\n\n"
         "Frequency[1]=2e9\nLoss[1]=0.8\n\n",
         true},
        {"pairs out of order",
         "[Loss Compensation]\nCount=2\nFrequency[1]=2e9\nLoss[1]=0.8\nFrequency[0]=1e9\nLoss[0]=0.5\n",
         false},
        {"lower-case loss", "[Loss Compensation]\nCount=1\nFrequency[0]=1e9\nloss[0]=0.5\n", false},
        {"trailing comment", valid + "# comment\n", false},
        {"count too large", "[Loss Compensation]\nCount=10000001\n", false},
        {"count beyond the lines", "[Loss Compensation]\nCount=3\nFrequency[0]=1e9\nLoss[0]=0.5\n", false},
        {"not a number", "[Loss Compensation]\nCount=1\nFrequency[0]=abc\nLoss[0]=0.5\n", false},
        {"not finite", "[Loss Compensation]\nCount=1\nFrequency[0]=inf\nLoss[0]=0.5\n", false},
        {"other header", "[Loss]\nCount=0\n", false},
        {"empty table", "[Loss Compensation]\nCount=0\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LossCompensationsModel model;
        // A marker entry: if a refused file cleared or changed the table, {5, 5} would be gone.
        // The spy is created after it so that this insertion is not counted.
        model.addEntry(5, 5);
        QSignalSpy count(&model, &LossCompensationsModel::countChanged);
        const bool loaded = model.loadFromFile(writeText(dir, "t.lct", c.text));
        EXPECT_EQ(loaded, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(model.entries(), (QList<Entry>{{5, 5}}));
            EXPECT_EQ(count.count(), 0);
        }
    }
    LossCompensationsModel model;
    ASSERT_TRUE(model.loadFromFile(writeText(dir, "t.lct", valid)));
    EXPECT_EQ(model.entries(), (QList<Entry>{{1e9, 0.5}, {2e9, 0.8}}));
}

TEST(LossCompensations, SavedLinesUseFifteenSignificantDigits)
{
    QTemporaryDir dir;
    LossCompensationsModel model;
    // One value on each side of the switch between notations: 1e9 needs 10 digits, fits into 15
    // and is written out, while 0.000025 is below 1e-4 and becomes 2.5e-05.
    model.setEntries({{1e9, 0.5}, {0.000025, 3}});
    ASSERT_TRUE(model.saveToFile(dir.filePath("s.lct")));
    QFile file(dir.filePath("s.lct"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              "[Loss Compensation]\nCount=2\nFrequency[0]=1000000000\nLoss[0]=0.5\n"
              "Frequency[1]=2.5e-05\nLoss[1]=3\n");
    LossCompensationsModel back;
    ASSERT_TRUE(back.loadFromFile(file.fileName()));
    EXPECT_EQ(back.entries(), model.entries());
    // The folder `missing` does not exist; saving does not create it and reports failure.
    EXPECT_FALSE(model.saveToFile(dir.filePath("missing/s.lct")));
}

TEST(LossCompensations, TouchstoneImportTakesS21)
{
    QTemporaryDir dir;
    // A Touchstone two-port row holds the frequency, then S11, S21, S12 and S22, here as real and
    // imaginary parts.
    const QString path =
        writeText(dir, "f.s2p", "# Hz S RI R 50\n1e9 0.1 0 0.5 0 0.5 0 0.1 0\n2e9 0 0 0 0 0 0 0 0\n");
    LossCompensationsModel model;
    ASSERT_TRUE(model.loadFromS2p(path));
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.entries()[0].frequency, 1e9);
    // S21 is 0.5, and -20 * log10(0.5) = 6.0206 dB. The sign is turned so that attenuation is a
    // positive loss.
    EXPECT_NEAR(model.entries()[0].loss, 6.0206, 1e-4);
    // S21 is zero here, for which the logarithm has no finite value; the loss is then 200 dB.
    EXPECT_EQ(model.entries()[1].loss, 200.0);
    EXPECT_FALSE(model.loadFromS2p(writeText(dir, "one.s1p", "# Hz S RI R 50\n1e9 0.1 0\n")));
    EXPECT_FALSE(model.loadFromS2p(dir.filePath("absent.s2p")));
    // The two failed imports above left the earlier entries in place.
    EXPECT_EQ(model.count(), 2);
}

TEST(LossCompensations, EditingAnnouncesOnlyRealChanges)
{
    LossCompensationsModel model;
    for (int i = 0; i < 5; ++i)
        model.addEntry(i, i);
    QSignalSpy count(&model, &LossCompensationsModel::countChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The rows are unsorted, name 1 twice and include 7, which does not exist. What remains is the
    // run 0 to 2, removed in one step with one signal of each kind.
    model.removeAtRows({2, 0, 1, 1, 7});
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.entries(), (QList<Entry>{{3, 3}, {4, 4}}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The entry already holds these values, so no dataChanged may follow.
    model.updateEntry(0, 3, 3);
    EXPECT_EQ(changed.count(), 0);
    model.updateEntry(0, 3, 4);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(0), LossCompensationsModel::LossRole).toDouble(), 4.0);
    // The model answers its own roles; the display role yields an invalid QVariant.
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
}

TEST(ImpedanceControllers, ValuesAreClampedAndChangesAnnouncedOnce)
{
    ImpedanceController controller;
    QSignalSpy reset(&controller, &IImpedanceController::reset);
    controller.resetImpedances(2, {50, 0});
    EXPECT_EQ(reset.count(), 1);
    QSignalSpy changed(&controller, &IImpedanceController::impedanceChanged);
    // Port 3 does not exist with two ports: the call is ignored and announces nothing.
    controller.setImpedance(3, {75, 0});
    EXPECT_EQ(changed.count(), 0);
    // The parts are limited separately: 2000 comes down to 1000 and -5 goes up to 0.
    controller.setImpedance(0, {2000, -5});
    EXPECT_EQ(controller.impedance(0), std::complex<double>(1000, 0));
    EXPECT_EQ(changed.count(), 1);
    // About 1e-11 above the stored 1000, a difference of rounding size, so no second signal is
    // sent.
    controller.setImpedance(0, {1000 * (1 + 1e-14), 0});
    EXPECT_EQ(changed.count(), 1);
    // NaN must not get into the table; the real part ends at 0.001 instead.
    controller.setImpedance(1, {std::nan(""), 0});
    EXPECT_EQ(controller.impedance(1), std::complex<double>(0.001, 0));
    // Reading a port that does not exist gives zero.
    EXPECT_EQ(controller.impedance(5), std::complex<double>());
}

TEST(ImpedanceControllers, RecallOfAnotherPortCountKeepsTheValues)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    SystemImpedanceController two;
    two.resetImpedances(2, {75, 1});
    two.setAutoSelectImpedance(false);
    two.save(settings);

    SystemImpedanceController four;
    four.resetImpedances(4, {50, 0});
    QSignalSpy about(&four, &IImpedanceController::aboutToBeReset);
    QSignalSpy reset(&four, &IImpedanceController::reset);
    test::MessageLog log;
    four.recall(settings);
    // With another port count the stored impedances are not applied, but the auto-select flag,
    // which does not depend on ports, is still recalled.
    EXPECT_EQ(log.count(QtWarningMsg, "Expected: 4 Actual: 2"), 1);
    EXPECT_EQ(four.impedance(3), std::complex<double>(50, 0));
    EXPECT_FALSE(four.autoSelectImpedance());
    // The test asks for at least one signal and leaves the exact number open.
    EXPECT_GE(about.count(), 1);
    EXPECT_GE(reset.count(), 1);

    SystemImpedanceController same;
    same.resetImpedances(2, {50, 0});
    // QSettings numbers array elements from 1, so element 2 belongs to port 1.
    settings.remove("impedances/2/impedance"); // the element of port 1
    same.recall(settings);
    EXPECT_EQ(same.impedance(0), std::complex<double>(75, 1));
    // The real part has no stored value and ends at 0.001, while the imaginary part, 1, is still
    // recalled from the settings.
    EXPECT_EQ(same.impedance(1), std::complex<double>(0.001, 1));
}

TEST(ImpedanceControllers, ViewAndProviderFollowTheController)
{
    SystemImpedanceController system;
    system.resetImpedances(2, {50, 0});
    system.setImpedance(1, {50, 20});
    SystemImpedanceModelView view(&system);
    EXPECT_EQ(view.rowCount(), 2);
    // A single number sets the real part and clears the imaginary one: 50 + 20i becomes 75 + 0i.
    EXPECT_TRUE(view.setData(view.index(1), 75, Qt::UserRole));
    EXPECT_EQ(system.impedance(1), std::complex<double>(75, 0));
    EXPECT_FALSE(view.setData(view.index(1), QVariantList{1, 2}, Qt::UserRole));
    EXPECT_FALSE(view.setData(view.index(1), 60, Qt::UserRole + 1));

    ImpedanceController other;
    other.resetImpedances(3, {25, 0});
    ImpedanceProvider provider;
    QSignalSpy about(&provider, &IImpedanceProvider::aboutToBeReset);
    QSignalSpy reset(&provider, &IImpedanceProvider::reset);
    QSignalSpy changed(&provider, &IImpedanceProvider::impedanceChanged);
    provider.setImpedanceController(&system);
    EXPECT_EQ(provider.portsCount(), 2);
    provider.setImpedanceController(&other);
    // Two switches, from no controller to `system` and from there to `other`, with one signal pair
    // for each.
    EXPECT_EQ(about.count(), 2);
    EXPECT_EQ(reset.count(), 2);
    // After the switch the provider must no longer pass on changes of the former controller.
    system.setImpedance(0, {10, 0});
    EXPECT_EQ(changed.count(), 0);
    other.setImpedance(0, {10, 0});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider.impedance(0), std::complex<double>(10, 0));
}

} // namespace

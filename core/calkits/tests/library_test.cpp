// The kit library: predefined kits, user kits on disk, favourites and indices, proxies and the
// automation access.
#include <dud/core/calkits/automationkitlibrary.h>
#include <dud/core/calkits/calibrationkitio.h>
#include <dud/core/calkits/calibrationkitlibrary.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <file_size_limit.h>
#include <folder_snapshot.h>

#include <cmath>
#include <complex>
#include <numbers>

#include <sys/stat.h>

using namespace dud::core;

namespace {

// Gives the names in row order. For predefined kits that is the order they were loaded in.
QStringList kitNames(const CalibrationKitCollection& kits)
{
    QStringList list;
    for (const CalibrationKitDecorator* kit : kits)
        list << kit->meta().name();
    return list;
}

// The kits are picked by name: the predefined kits that load ahead of a kit may change.
CalibrationKitDecorator* kitNamed(CalibrationKitCollection& kits, const QString& name)
{
    for (CalibrationKitDecorator* kit : kits) {
        if (kit->meta()->name() == name)
            return kit;
    }
    // Callers that look up a kit sure to be there use the result directly; the others check it
    // first.
    return nullptr;
}

// Gives -1 for a name that no kit has. For kits that keep their load-order index, the expected
// index is this row plus one.
int rowOf(const CalibrationKitCollection& kits, const QString& name)
{
    return static_cast<int>(kitNames(kits).indexOf(name));
}

int predefinedCount(const CalibrationKitCollection& kits)
{
    int count = 0;
    for (const CalibrationKitDecorator* kit : kits)
        count += kit->isPredefined() ? 1 : 0;
    return count;
}

// Leaving out the predefined kits lets a test compare the user kits exactly, however many
// predefined ones there are.
QStringList userKitNames(const CalibrationKitCollection& kits)
{
    QStringList list;
    for (const CalibrationKitDecorator* kit : kits) {
        if (!kit->isPredefined())
            list << kit->meta().name();
    }
    return list;
}

// The rows whose name, description, manufacturer or connector types hold the word, ignoring case.
int kitsHolding(const CalibrationKitCollection& kits, const QString& word)
{
    int count = 0;
    for (const CalibrationKitDecorator* kit : kits) {
        const QStringList texts{kit->meta().name(), kit->meta().description(), kit->meta().manufacturer(),
                                kit->meta().usedConnectors().join(", ")};
        // The line break keeps a word from matching across two fields: without it, a name ending
        // in "ab" before a description starting with "c" would hold "bc".
        count += texts.join(QLatin1Char('\n')).contains(word, Qt::CaseInsensitive) ? 1 : 0;
    }
    return count;
}

// Builds the bytes of a property file: version, entry count, then name, favourite mark and index
// for each kit. Version 1 has no index, so the third value of an entry is ignored there.
QByteArray properties(qint32 version, const QList<std::tuple<QString, bool, qint32>>& entries)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // size() is wider than 32 bits on common platforms. The cast keeps the count at four bytes, in
    // bytes 4 to 7, where a test below overwrites it.
    out << version << qint32(entries.size());
    for (const auto& [name, favourite, index] : entries) {
        out << name << favourite;
        if (version != 1)
            out << index;
    }
    return bytes;
}

// Each test has its own home folder. A restart is played by destroying one library and calling
// open() again, since both work on the same folder.
class Library : public ::testing::Test
{
protected:
    // The controller uses the connectors and the home path. Members are initialised in the order
    // of their declaration, so both must be declared before it.
    Library() : controller(&connectors, home.path(), nullptr) {}

    std::unique_ptr<CalibrationKitLibrary> open()
    {
        return std::make_unique<CalibrationKitLibrary>(&connectors, home.path(), nullptr);
    }

    void writeProperties(const QByteArray& bytes)
    {
        // QFile does not create missing folders, and a test may write properties before a library
        // has made this one.
        QDir().mkpath(home.filePath("calibration_kits"));
        QFile file(home.filePath("calibration_kits/.internal_properties"));
        // Opening for writing empties a previous file. The file is closed as it goes out of scope,
        // so the next open() reads it complete.
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // Declared first and so destroyed last: the folder is still there while the controller is
    // being destroyed.
    QTemporaryDir home;
    ConnectorCollection connectors;
    ConnectorController controller;
};

} // namespace

TEST_F(Library, ThePredefinedKitMatchesItsDefinition)
{
    auto library = open();
    // On a first start every kit is predefined, named once, with the indices 1, 2, ... in load order.
    CalibrationKitCollection& kits = *library->kits();
    ASSERT_GE(kits.size(), 1);
    EXPECT_EQ(predefinedCount(kits), kits.size());
    const QStringList names = kitNames(kits);
    // A set drops duplicates, so an equal size means that no two kits share a name.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), kits.size());
    for (int row = 0; row < kits.size(); ++row)
        EXPECT_EQ(kits.at(row, dud::objkit::details::raw_tag)->kitIndex(), row + 1) << row;
    CalibrationKitDecorator* j93g = kitNamed(kits, "J93G");
    ASSERT_NE(j93g, nullptr);
    EXPECT_TRUE(j93g->isPredefined());
    EXPECT_EQ(j93g->meta()->description(), "50 GHz SOLT");
    EXPECT_EQ(j93g->meta()->usedConnectors(), QStringList{"2.4 mm"});

    // The same kit built from its published values writes the resource's bytes exactly.
    CalibrationKit built(&connectors);
    built.meta()->setName("J93G");
    built.meta()->setDescription("50 GHz SOLT");
    built.meta()->setManufacturer("OXA");
    IConnectorSpecification* connector = connectors.find("2.4 mm")->connector();
    const auto female = [](GenderedSpecBasedConnector* c) { c->setGender(ConnectorEnums::Gender::Female); };
    // A new standard is an open already, so unlike the ones below it needs no type set.
    StandardView* openView = built.addStandard();
    auto* open = qobject_cast<OpenStandard*>(openView->standard());
    open->cloneConnector(connector);
    female(open->connector());
    // The values are in SI units: 2.8854e-11 is 28.854 ps, and the 3.42e-14 further down is 34.2
    // fF.
    open->tract()->setOffsetDelay(2.8854e-11);
    open->tract()->setOffsetLoss(3e9);
    open->setC0(3.42e-14);
    open->setC1(-7e-26);
    open->setC2(-2e-37);
    open->setC3(5.5e-47);
    openView->setName("Open -F-");
    StandardView* shortView = built.addStandard();
    shortView->setStandardType(StandardViewEnums::StandardType::Short);
    // The standard is fetched only after the type is set. Before that the view holds an open, and
    // the cast to a short would give null.
    auto* shortStandard = qobject_cast<ShortStandard*>(shortView->standard());
    shortStandard->cloneConnector(connector);
    female(shortStandard->connector());
    shortStandard->tract()->setOffsetDelay(3.0221e-11);
    shortStandard->tract()->setOffsetLoss(3e9);
    // Only L0 is set. The other coefficients keep their defaults, which the byte comparison checks
    // along with the rest.
    shortStandard->setL0(1.1e-12);
    shortView->setName("Short -F-");
    StandardView* loadView = built.addStandard();
    loadView->setStandardType(StandardViewEnums::StandardType::Load);
    auto* load = qobject_cast<LoadMatchedStandard*>(loadView->standard());
    load->cloneConnector(connector);
    female(load->connector());
    loadView->setName("Load -F-");
    StandardView* thruView = built.addStandard();
    thruView->setStandardType(StandardViewEnums::StandardType::Thru);
    auto* thru = qobject_cast<ThruStandard*>(thruView->standard());
    thru->cloneConnector(connector);
    female(thru->connector1());
    female(thru->connector2());
    thru->tract()->setOffsetDelay(1.19483e-10);
    thru->tract()->setOffsetLoss(3e9);
    thruView->setName("Thru -F/F-");
    TRLFamily* trl = built.classes()->trl();
    // Only the TRL classes are emptied. The SOLT classes stay as the standards joined them when
    // they were added.
    trl->mainCollection()->unAllocate();
    // The file also records the order of the unallocated standards, so the thru must stand before
    // the open for the bytes to agree.
    trl->unallocated()->moveBefore(thruView, openView);

    QFile resource(":/resources/predefinedCalibrationKits/j93g.ckit");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray golden = resource.readAll();
    // The first twelve bytes are version 1, a name length of 8 bytes, and the first two of four
    // characters, "J" (004a) and "9" (0039).
    EXPECT_EQ(golden.left(12).toHex(), QByteArray("000000010000000800"
                                                  "4a0039"));
    // Hex text keeps a mismatch readable in the test output. The first line compares the kit built
    // here, the second the kit the library loaded.
    EXPECT_EQ(CalibrationKitIO::toBytes(built).toHex(), golden.toHex());
    EXPECT_EQ(CalibrationKitIO::toBytes(*j93g).toHex(), golden.toHex());
}

// The 3.5 mm kit "85033D/E" from its published standard definitions: the resource holds
// exactly the kit built from them, and its opens and shorts reflect as an offset line of that
// delay, loss and impedance ended in that capacitance or inductance, computed here on its own
// (offset loss per unit delay at 1 GHz, scaled with the square root of frequency; the line
// referred to the 50-ohm port).
TEST_F(Library, The85033KitMatchesItsPublishedDefinitions)
{
    // One row of the table holds what is needed both to build a standard and to compute its
    // reflection afterwards.
    struct Published
    {
        const char* name;
        StandardViewEnums::StandardType type;
        ConnectorEnums::Gender gender;
        double coefficients[4]; // C0..C3 or L0..L3
        double delay, loss;
    };
    using Type = StandardViewEnums::StandardType;
    using Gender = ConnectorEnums::Gender;
    // The rows stand in the order of the standards in the kit, because the comparison below uses
    // the row number as the standard's position. The two opens differ in loss, 2.2e9 and 2.3e9,
    // and the byte comparison depends on that.
    const Published published[] = {
        {"Open -M-", Type::Open, Gender::Male, {49.433e-15, -310.13e-27, 23.168e-36, -0.15966e-45}, 29.243e-12, 2.2e9},
        {"Open -F-", Type::Open, Gender::Female, {49.433e-15, -310.13e-27, 23.168e-36, -0.15966e-45}, 29.243e-12, 2.3e9},
        {"Short -M-", Type::Short, Gender::Male, {2.0765e-12, -108.54e-24, 2.1705e-33, -0.01e-42}, 31.785e-12, 2.36e9},
        {"Short -F-", Type::Short, Gender::Female, {2.0765e-12, -108.54e-24, 2.1705e-33, -0.01e-42}, 31.785e-12, 2.36e9},
        {"Load -M-", Type::Load, Gender::Male, {}, 0.0, 0.0},
        {"Load -F-", Type::Load, Gender::Female, {}, 0.0, 0.0},
    };
    CalibrationKit built(&connectors);
    built.meta()->setName("85033D/E");
    built.meta()->setDescription("9GHz SOLT Cal Kit");
    built.meta()->setManufacturer("KeySight");
    IConnectorSpecification* connector = connectors.find("3.5 mm")->connector();
    StandardView* firstView = nullptr;
    for (const Published& p : published) {
        StandardView* view = built.addStandard();
        // Keeps the first standard of the loop, the open "Open -M-", which the thru is moved in
        // front of later.
        firstView = firstView ? firstView : view;
        view->setStandardType(p.type);
        // The common base class gives access to the frequency limits, which are set alike for
        // opens, shorts and loads after the branches.
        auto* standard = qobject_cast<IOnePortModelBasedStandard*>(view->standard());
        ASSERT_NE(standard, nullptr);
        if (auto* open = qobject_cast<OpenStandard*>(standard)) {
            open->cloneConnector(connector);
            open->connector()->setGender(p.gender);
            open->tract()->setOffsetDelay(p.delay);
            open->tract()->setOffsetLoss(p.loss);
            open->setC0(p.coefficients[0]);
            open->setC1(p.coefficients[1]);
            open->setC2(p.coefficients[2]);
            open->setC3(p.coefficients[3]);
        } else if (auto* shortStandard = qobject_cast<ShortStandard*>(standard)) {
            shortStandard->cloneConnector(connector);
            shortStandard->connector()->setGender(p.gender);
            shortStandard->tract()->setOffsetDelay(p.delay);
            shortStandard->tract()->setOffsetLoss(p.loss);
            shortStandard->setL0(p.coefficients[0]);
            shortStandard->setL1(p.coefficients[1]);
            shortStandard->setL2(p.coefficients[2]);
            shortStandard->setL3(p.coefficients[3]);
        } else {
            // Neither an open nor a short, so it must be a matched load. It has no line and no
            // coefficients to set, just the connector.
            auto* load = qobject_cast<LoadMatchedStandard*>(standard);
            ASSERT_NE(load, nullptr);
            load->cloneConnector(connector);
            load->connector()->setGender(p.gender);
        }
        standard->setMinimumFrequency(0.0);
        standard->setMaximumFrequency(9e9);
        view->setName(p.name);
    }
    // The thru has two ports and does not fit the table. It is added seventh, which puts it in row
    // 6.
    StandardView* thruView = built.addStandard();
    thruView->setStandardType(StandardViewEnums::StandardType::Thru);
    auto* thru = qobject_cast<ThruStandard*>(thruView->standard());
    thru->cloneConnector(connector);
    // The two ends have opposite genders, so each is set by itself. The offset line is left alone,
    // which makes this a thru without length.
    thru->connector1()->setGender(ConnectorEnums::Gender::Male);
    thru->connector2()->setGender(ConnectorEnums::Gender::Female);
    thru->setMinimumFrequency(0.0);
    thru->setMaximumFrequency(9e9);
    thruView->setName("Thru -M/F-");
    TRLFamily* trl = built.classes()->trl();
    trl->mainCollection()->unAllocate();
    trl->unallocated()->moveBefore(thruView, firstView);

    QFile resource(":/resources/predefinedCalibrationKits/85033d-e.ckit");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray golden = resource.readAll();
    // This ties the resource to the published values. The same comparison for the loaded kit below
    // then means that the reflections are computed from those values too.
    EXPECT_EQ(CalibrationKitIO::toBytes(built).toHex(), golden.toHex());

    auto library = open();
    CalibrationKitDecorator* kit = kitNamed(*library->kits(), "85033D/E");
    ASSERT_NE(kit, nullptr);
    EXPECT_TRUE(kit->isPredefined());
    EXPECT_EQ(kit->meta()->usedConnectors(), QStringList{"3.5 mm"});
    EXPECT_EQ(CalibrationKitIO::toBytes(*kit).toHex(), golden.toHex());
    // Rows 0 to 6 are read below, so the test stops here if one of them is missing.
    ASSERT_EQ(kit->standards()->size(), 7);

    using Complex = std::complex<double>;
    const double z0 = 50.0;
    for (std::size_t k = 0; k < std::size(published); ++k) {
        const Published& p = published[k];
        // Row k of the table describes standard k of the kit. The names are compared as well, so a
        // shifted order shows up as such.
        const auto* standard = qobject_cast<const IOnePortStandard*>(kit->standards()->at(int(k), dud::objkit::details::raw_tag)->standard());
        ASSERT_NE(standard, nullptr) << p.name;
        EXPECT_EQ(kit->standards()->at(int(k), dud::objkit::details::raw_tag)->name(), p.name);
        EXPECT_EQ(standard->maximumFrequency(), 9e9) << p.name;
        // The range runs from 10 MHz to the kit's upper limit of 9 GHz. Zero is left out, since
        // the formulas below divide by the frequency.
        for (const double f : {10e6, 300e6, 1e9, 4.5e9, 9e9}) {
            const double w = 2.0 * std::numbers::pi * f;
            // The cubic polynomial in f, evaluated from the inside out. For an open at 9 GHz:
            // 49.433 - 2.791 + 1.877 - 0.116 gives about 48.40 fF.
            const double x = p.coefficients[0] + f * (p.coefficients[1] + f * (p.coefficients[2] + f * p.coefficients[3]));
            // Stays zero for a load, whose matched end reflects nothing.
            Complex terminal = 0.0;
            // The end of an open is a capacitor of impedance 1/(jwC), that of a short an inductor
            // of impedance jwL. Both become a reflection by (Z - z0) / (Z + z0).
            if (p.type == Type::Open)
                terminal = (1.0 / Complex(0.0, w * x) - z0) / (1.0 / Complex(0.0, w * x) + z0);
            else if (p.type == Type::Short)
                terminal = (Complex(0.0, w * x) - z0) / (Complex(0.0, w * x) + z0);
            // The loss is given at 1 GHz, where this factor is 1. It is 0.1 at 10 MHz and 3 at 9
            // GHz.
            const double root = std::sqrt(f / 1e9);
            // The loss of one pass through the line. For "Open -M-" at 1 GHz it is 2.2e9 *
            // 29.243e-12 / 100, about 6.43e-4, and three times that at 9 GHz.
            const double alpha = p.loss * p.delay / (2.0 * z0) * root;
            // The skin effect adds as much reactance as resistance, so alpha appears in the phase
            // as well as in the loss.
            const Complex gammaL(alpha, w * p.delay + alpha);
            // The loss also shifts the line's impedance away from 50 ohms. With 2.2e9 at 1 GHz the
            // shift is about 0.175, giving roughly 50.175 - 0.175j.
            const Complex zc = z0 + Complex(1.0, -1.0) * (p.loss / (2.0 * w)) * root;
            // The line in its own impedance zc, its ends referred to the port's 50 ohms.
            const Complex rho = (zc - z0) / (zc + z0);
            // The wave passes the line twice, to the end and back, hence the factor 2.
            const Complex e = std::exp(-2.0 * gammaL);
            // Without loss rho is zero and just e * terminal remains. For a load, with neither
            // delay nor loss, the result is exactly zero.
            const Complex expected =
                (rho * (1.0 - e - rho * terminal) + e * terminal) / (1.0 - rho * (rho * e + terminal * (1.0 - e)));
            const Complex got = standard->definition()->reflection(f, z0);
            EXPECT_LT(std::abs(got - expected), 1e-12) << p.name << " at " << f << ": " << got.real() << ","
                                                       << got.imag() << " against " << expected.real() << ","
                                                       << expected.imag();
        }
    }
    // Forward and back the flush thru passes everything unchanged.
    const auto* flush = qobject_cast<const ITwoPortStandard*>(kit->standards()->at(6, dud::objkit::details::raw_tag)->standard());
    ASSERT_NE(flush, nullptr);
    const auto s = flush->definition()->scattering(5e9, z0);
    // The four deviations are added up as magnitudes, so a sum below the limit keeps each of them
    // below it.
    EXPECT_LT(std::abs(s.s21 - 1.0) + std::abs(s.s12 - 1.0) + std::abs(s.s11) + std::abs(s.s22), 1e-12);
}

TEST_F(Library, UserKitsFavouritesAndIndicesSurviveARestart)
{
    // These outlive the first library, so that the second one can be compared with what the first
    // one saw.
    int predefined = 0;
    QStringList predefinedNames;
    // An index no predefined kit holds.
    constexpr int movedIndex = 400;
    {
        auto library = open();
        predefined = library->kits()->size();
        predefinedNames = kitNames(*library->kits());
        CalibrationKitDecorator* a = library->addKit("A", "d", "m", true);
        CalibrationKitDecorator* b = library->addKit();
        EXPECT_EQ(a->kitIndex(), predefined + 1);
        EXPECT_EQ(b->meta()->name(), "New Kit");
        // An empty name is replaced by the default one, which the kit before already has, so a
        // number is added.
        EXPECT_EQ(library->addKit("", "d", "m")->meta()->name(), "New Kit (1)");
        b->addStandard();
        kitNamed(*library->kits(), "J93G")->setFavourite(true);
        kitNamed(*library->kits(), "J93G")->setKitIndex(movedIndex);
        // The changes are not written at once. The save waits for the event loop, which the next
        // line lets run.
        EXPECT_TRUE(library->hasPendingSave());
        QCoreApplication::processEvents();
        // User kit files are numbered from 000000, so the third kit added, "New Kit (1)", is in
        // 000002.
        EXPECT_TRUE(QFile::exists(home.filePath("calibration_kits/000002.ckit")));
        // Written while the library is still open: a second library sees them.
        auto reader = open();
        // The user kits follow the predefined ones in the order they were added.
        EXPECT_EQ(kitNames(*reader->kits()), (predefinedNames + QStringList{"A", "New Kit", "New Kit (1)"}));
        ASSERT_NE(reader->kits()->kitByIndex(movedIndex), nullptr);
        EXPECT_EQ(reader->kits()->kitByIndex(movedIndex)->meta()->name(), "J93G");
        EXPECT_TRUE(reader->kits()->kitByIndex(movedIndex)->isFavourite());
        EXPECT_EQ(kitNamed(*reader->kits(), "New Kit")->kitIndex(), predefined + 2);
        EXPECT_EQ(kitNamed(*reader->kits(), "New Kit")->standards()->size(), 1);
        // The reader is closed before the folder changes again, which leaves one library working
        // on it.
        reader.reset();
        // The event loop does not run again in this block, so this removal reaches the disk only
        // if the library writes it as it is destroyed.
        library->removeKit(kitNamed(*library->kits(), "New Kit (1)"));
    }
    auto library = open();
    EXPECT_EQ(kitNames(*library->kits()), (predefinedNames + QStringList{"A", "New Kit"}));
    // Dropping the kit from the list is not enough: a file left behind would bring it back at the
    // next start.
    EXPECT_FALSE(QFile::exists(home.filePath("calibration_kits/000002.ckit")));
    EXPECT_EQ(kitNamed(*library->kits(), "A")->kitIndex(), predefined + 1);
    EXPECT_TRUE(kitNamed(*library->kits(), "A")->isFavourite());
    // Indices start at 1, so no kit has the index 0.
    EXPECT_EQ(library->kits()->kitByIndex(0), nullptr);
}

// A first start where nobody changes anything leaves the kit properties behind (every kit with the
// number it had, no kit file), so that the numbers stay when kits are added later. A property file
// of the first version or a damaged one is written anew once; a whole one is not written again.
TEST_F(Library, AFirstStartKeepsTheKitNumbers)
{
    QStringList names;
    {
        auto library = open();
        names = kitNames(*library->kits());
        // A first start does not count as a change by the user, even though the property file is
        // to be left behind.
        EXPECT_FALSE(library->hasPendingSave());
    }
    const QString folder = home.filePath("calibration_kits");
    // The file's name starts with a dot, so it is listed only with the Hidden flag. Its being the
    // sole entry shows that predefined kits are not copied to the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{".internal_properties"});
    QList<std::tuple<QString, bool, qint32>> expected;
    for (qsizetype row = 0; row < names.size(); ++row)
        expected.append({names[row], false, qint32(row + 1)});
    // A file that cannot be opened gives empty bytes. These match no expected content, which has
    // at least a version and a count.
    const auto propertiesOnDisk = [&] {
        QFile file(folder + "/.internal_properties");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(propertiesOnDisk(), properties(2, expected));

    // Kits added at the next start take the next numbers; the first ones keep theirs.
    {
        auto library = open();
        EXPECT_EQ(library->addKit("Added", "", "")->kitIndex(), names.size() + 1);
        for (qsizetype row = 0; row < names.size(); ++row)
            EXPECT_EQ(kitNamed(*library->kits(), names[row])->kitIndex(), row + 1)
                << names[row].toStdString();
    }
    // The new kit comes last in the library, and the file lists the kits in that order.
    expected.append({"Added", false, qint32(names.size() + 1)});
    EXPECT_EQ(propertiesOnDisk(), properties(2, expected));

    struct Case
    {
        const char* name;
        QByteArray onDisk;
        bool written;
    };
    // The first case lists one kit without an index. The damaged one ends 12 bytes after a count
    // that promises every kit. The last is exactly what the library would write.
    const Case cases[] = {
        {"first version", properties(1, {{names[0], false, 0}}), true},
        {"damaged", properties(2, expected).left(20), true},
        {"whole", properties(2, expected), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeProperties(c.onDisk);
        {
            auto library = open();
            // The spy and the limit start after the library is open, so a failure counted here
            // comes from the write at its end.
            QSignalSpy failed(library.get(), &CalibrationKitLibrary::saveFailed);
            // Only a write fails on the full disk.
            const dud::test::FileSizeLimit full(0);
            // If the limit were not in force, a write would succeed unseen and the count below
            // would prove nothing.
            ASSERT_TRUE(full.isSet());
            library.reset();
            EXPECT_EQ(failed.count(), c.written ? 1 : 0);
        }
        // The failed write left the old file in place, so this library meets the same content
        // again, now with room to write it.
        auto library = open();
        library.reset();
        // Kits the file does not describe fall back to their load-order index, which equals the
        // number they had before. The old and the damaged file therefore both end up as the full
        // list.
        EXPECT_EQ(propertiesOnDisk(), c.written ? properties(2, expected) : c.onDisk);
    }
}

TEST_F(Library, PropertyFilesOfBothVersionsAndDamage)
{
    writeProperties(properties(1, {{"J93G", true, 0}}));
    {
        // The entry asks for the index 0, which is not positive: the kit keeps its load-order index.
        auto library = open();
        const CalibrationKitDecorator* j93g = kitNamed(*library->kits(), "J93G");
        // The load-order index is the row plus one, so the test does not depend on which kits load
        // ahead of this one.
        EXPECT_EQ(j93g->kitIndex(), rowOf(*library->kits(), "J93G") + 1);
        EXPECT_TRUE(j93g->isFavourite());
    }
    QByteArray damaged = properties(2, {{"J93G", true, 7}});
    // Bytes 4 to 7 are the entry count. It now promises 2147483647 entries, while the data holds
    // one.
    damaged.replace(4, 4, QByteArray::fromHex("7fffffff"));
    writeProperties(damaged);
    {
        auto library = open();
        // The entry that is complete still counts, although the ones promised after it are
        // missing.
        EXPECT_EQ(library->kits()->kitByIndex(7)->meta()->name(), "J93G");
    }
    // Two bytes do not even hold the version number. The library then starts as if there were no
    // property file: load-order index, no favourite.
    writeProperties(QByteArray::fromHex("0000"));
    auto library = open();
    const CalibrationKitDecorator* j93g = kitNamed(*library->kits(), "J93G");
    EXPECT_EQ(j93g->kitIndex(), rowOf(*library->kits(), "J93G") + 1);
    EXPECT_FALSE(j93g->isFavourite());
}

TEST_F(Library, LoadedKitsTakeUniqueNamesAndTheFreeIndex)
{
    auto library = open();
    const int predefined = library->kits()->size();
    const QString path = home.filePath("copy");
    // The path is given without a suffix. The library adds ".ckit", which the load on the next
    // line has to name itself.
    EXPECT_TRUE(library->saveKitToFile(path, kitNamed(*library->kits(), "J93G")));
    library->loadKitFromFile(path + ".ckit");
    // A missing file is passed over. The size below grows by just one, from the copy.
    library->loadKitFromFile(home.filePath("missing.ckit"));
    ASSERT_EQ(library->kits()->size(), predefined + 1);
    CalibrationKitDecorator* copy = library->kits()->kitByIndex(predefined + 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->meta()->name(), "J93G (1)");
    // The kit it was saved from is no favourite, so the mark comes from loading a kit from a file
    // and not from the file itself.
    EXPECT_TRUE(copy->isFavourite());
    EXPECT_FALSE(copy->isPredefined());

    ConnectorCollection otherConnectors;
    // Kits and library must share one connector collection. A kit built on another one is refused,
    // and null is returned.
    EXPECT_EQ(library->addKit(std::make_unique<CalibrationKit>(&otherConnectors)), nullptr);
    // Names that do not start with a digit come first, then the leading numbers by value: 3, 3,
    // 12. Sorted as text, "12_x" would come before "3_y".
    EXPECT_EQ(CalibrationKitLibrary::orderKitFiles({"j93g.ckit", "12_x.ckit", "3_y.ckit", "000003.ckit"}),
              (QStringList{"j93g.ckit", "000003.ckit", "3_y.ckit", "12_x.ckit"}));
}

TEST_F(Library, ProxiesFilterAndSort)
{
    auto library = open();
    const CalibrationKitCollection& kits = *library->kits();
    // "alpha" is no favourite and "Beta" is the only one, which the counts and the section tests
    // below rely on.
    library->addKit("alpha", "Rosenberger kit", "x", false);
    CalibrationKitDecorator* beta = library->addKit("Beta", "", "Maker", true);
    QAbstractItemModelTester tester(library->kits(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    OrderedCalibrationKitCollection filter;
    filter.setSourceModel(library->kits());
    // The words differ in case from the kits and find them by description, connector type, name
    // and manufacturer. The last one finds none.
    const QStringList words{"roSEN", "2.4", "ALPHA", "maker", "no kit holds this"};
    for (const QString& word : words) {
        SCOPED_TRACE(word.toStdString());
        filter.setSearchWord(word);
        // The expected count is worked out from the kits themselves, so further predefined kits do
        // not upset it.
        EXPECT_EQ(filter.rowCount(), kitsHolding(kits, word));
    }
    filter.setSearchWord("roSEN");
    EXPECT_GE(filter.rowCount(), 1); // the user kit at least
    filter.setSearchWord("2.4");
    EXPECT_GE(filter.rowCount(), 1); // the predefined 2.4 mm kit at least
    // The search word and the favourite filter apply together. "Beta" does not hold "2.4", so the
    // word has to go before the favourites are counted.
    filter.setSearchWord("");
    filter.setShowOnlyFavourite(true);
    EXPECT_EQ(filter.rowCount(), 1);

    SortedCalibrationKitsProxyModel sorted;
    sorted.setSourceModel(library->kits());
    QAbstractItemModelTester sortedTester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(sorted.rowCount(), kits.size());
    // A favourite comes first whatever its name: "Beta" stands ahead of "alpha".
    EXPECT_EQ(sorted.index(0, 0).data().toString(), "Beta");
    EXPECT_EQ(sorted.index(0, 0).data(SortedCalibrationKitsProxyModel::SectionRole).toString(),
              "Favorite Kits");
    EXPECT_EQ(sorted.index(1, 0).data(SortedCalibrationKitsProxyModel::SectionRole).toString(), "Other Kits");
    // The others by name, ignoring case.
    const auto byName = [&](int first) {
        // Compares each row with the one before it, starting behind the given first row, so that
        // the comparison does not cross from one section into the next.
        for (int row = first + 1; row < sorted.rowCount(); ++row) {
            const QString before = sorted.index(row - 1, 0).data().toString();
            const QString after = sorted.index(row, 0).data().toString();
            EXPECT_LE(QString::compare(before, after, Qt::CaseInsensitive), 0) << before.toStdString() << " before "
                                                                                 << after.toStdString();
        }
    };
    // Row 0 is the favourite section, so the sorted names start at row 1.
    byName(1);
    EXPECT_LT(sorted.mapFromSource(kits.index(rowOf(kits, "alpha"))).row(),
              sorted.mapFromSource(kits.index(rowOf(kits, "J93G"))).row());
    beta->setFavourite(false);
    // With no favourites left there is nothing to divide, and the rows have no section at all.
    EXPECT_FALSE(sorted.index(0, 0).data(SortedCalibrationKitsProxyModel::SectionRole).isValid());
    byName(0);
    // Here the case matters: by character code the capital "B" would come before the small "a".
    EXPECT_LT(sorted.mapFromSource(kits.index(rowOf(kits, "alpha"))).row(),
              sorted.mapFromSource(kits.index(rowOf(kits, "Beta"))).row());
}

TEST_F(Library, AutomationAddsAndRemovesKitsByIndex)
{
    auto library = open();
    const int predefined = library->kits()->size();
    // Keeps predefined + 1 below 100, so that the two indices added below are free, different and
    // in a known order.
    ASSERT_LT(predefined, 99);
    AutomationKitLibrary automation(library.get());
    using E = AutomationKitLibrary::ErrorCode;
    EXPECT_EQ(automation.requestAddKit(0).error(), E::InvalidKitIndex);
    EXPECT_EQ(automation.requestAddKit(-3).error().message(),
              "Invalid calibration kit index (must be positive).");
    // Index 1 belongs to the first predefined kit.
    EXPECT_EQ(automation.requestAddKit(1).error(), E::KitIndexExists);
    // The higher index is added first, so the ascending list expected below cannot simply be the
    // order of adding.
    EXPECT_TRUE(automation.requestAddKit(100).has_value());
    EXPECT_TRUE(automation.requestAddKit(predefined + 1).has_value());
    std::vector<int> indices;
    for (int index = 1; index <= predefined + 1; ++index)
        indices.push_back(index);
    indices.push_back(100);
    EXPECT_EQ(automation.kitIndices(), indices);
    EXPECT_TRUE(automation.requestRemoveKit(100).has_value());
    // The second removal finds the index free again, which is a different error from refusing a
    // predefined kit.
    EXPECT_EQ(automation.requestRemoveKit(100).error(), E::KitNotFound);
    EXPECT_EQ(automation.requestRemoveKit(1).error(), E::KitIsPredefined);
    EXPECT_EQ(library->kits()->size(), predefined + 1);
    // The texts are asked for by number, which fixes the values of the codes. 8 lies past the last
    // one and gives the general text.
    EXPECT_EQ(AutomationKitLibrary::errorCategory().message(6),
              "The calibration kit could not be written; it was not added.");
    EXPECT_EQ(AutomationKitLibrary::errorCategory().message(7),
              "The calibration kits could not be written; the kit was not deleted.");
    EXPECT_EQ(AutomationKitLibrary::errorCategory().message(8), "Unrecognized error code.");
    EXPECT_STREQ(AutomationKitLibrary::errorCategory().name(), "automation kit library");
}

// A kit removed through automation whose library cannot be written without it (the files can take no byte, or
// only part of a kit) stays in the library as it was: its index, its name, its place; the folder is as before
// and the user is told. With room the same removal is made, and the kit stays gone at the next start.
TEST_F(Library, AutomationRemovalThatCannotBeWrittenKeepsTheKit)
{
    {
        auto library = open();
        AutomationKitLibrary automation(library.get());
        ASSERT_TRUE(automation.requestAddKit(100).has_value());
        library->kits()->kitByIndex(100)->meta()->setName("Kept");
        ASSERT_TRUE(automation.requestAddKit(101).has_value());
        library->kits()->kitByIndex(101)->meta()->setName("Other");
        // Both kits are on the disk before the snapshot is taken, so the comparisons below start
        // from a folder that holds them.
        ASSERT_TRUE(library->saveNow());
    }
    const QString folder = home.filePath("calibration_kits");
    const auto before = dud::test::folderSnapshot(folder);
    using E = AutomationKitLibrary::ErrorCode;
    // 16 bytes are just the start of the file of "Kept": 4 for the version, 4 for the name's
    // length and 8 for its four characters.
    for (const rlim_t limit : {rlim_t(0), rlim_t(16)}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        auto library = open();
        AutomationKitLibrary automation(library.get());
        QSignalSpy failed(library.get(), &CalibrationKitLibrary::saveFailed);
        // Views react to this signal by dropping the kit. It must not be sent for a removal that
        // is then given up.
        QSignalSpy removed(library->kits(), &CalibrationKitCollection::kitAboutToBeRemoved);
        const std::vector<int> indices = automation.kitIndices();
        CalibrationKitDecorator* kept = library->kits()->kitByIndex(100);
        ASSERT_NE(kept, nullptr);
        const int row = library->kits()->indexOf(kept);
        {
            // The limit holds for this block only, so that the checks after it and the end of the
            // library work under normal conditions.
            const dud::test::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            const auto refused = automation.requestRemoveKit(100);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), E::KitRemovalNotWritten);
        }
        EXPECT_EQ(automation.lastSaveError(), dud::utils::FileSaveError::DiskFull);
        EXPECT_EQ(automation.kitIndices(), indices);
        // The same object as before, so the kit was not taken out and read back in. Pointers held
        // elsewhere stay good.
        EXPECT_EQ(library->kits()->kitByIndex(100), kept);
        EXPECT_EQ(library->kits()->indexOf(kept), row);
        EXPECT_EQ(kept->meta()->name(), "Kept");
        EXPECT_EQ(removed.count(), 0);
        // The message is read from the first signal, so the test stops here if there is none. More
        // than one would tell the user twice.
        ASSERT_EQ(failed.count(), 1);
        EXPECT_TRUE(failed.at(0).at(0).toString().contains("the disk is full"));
        EXPECT_EQ(dud::test::folderSnapshot(folder), before);
        // The save builds the new folder under this name beside the old one. A failed save must
        // clear it away.
        EXPECT_FALSE(QFileInfo::exists(home.filePath(".calibration_kits.new")));
        // Nothing left to write: the exit writes nothing either.
        library.reset();
        EXPECT_EQ(dud::test::folderSnapshot(folder), before);
    }
    {
        auto library = open();
        AutomationKitLibrary automation(library.get());
        ASSERT_TRUE(automation.requestRemoveKit(100).has_value());
        EXPECT_EQ(library->kits()->kitByIndex(100), nullptr);
        // The library is still open here, so the write cannot have come from its end.
        EXPECT_NE(dud::test::folderSnapshot(folder), before) << "written as it was removed";
    }
    auto library = open();
    EXPECT_EQ(library->kits()->kitByIndex(100), nullptr);
    ASSERT_NE(library->kits()->kitByIndex(101), nullptr);
    EXPECT_EQ(library->kits()->kitByIndex(101)->meta()->name(), "Other");
    EXPECT_EQ(userKitNames(*library->kits()), QStringList{"Other"});
}

TEST_F(Library, RememberedIndicesSwapWithTheKitThatTookThem)
{
    int predefined = 0;
    int taken = 0;
    {
        auto library = open();
        predefined = library->kits()->size();
        // The index "A" will ask for is read from the library instead of being fixed, since it
        // depends on the kits loaded before.
        taken = kitNamed(*library->kits(), "J93G")->kitIndex();
        library->addKit("A", "", "");
    }
    // "A" asks for the index that the predefined kit loaded before it took.
    writeProperties(properties(2, {{"A", false, taken}}));
    auto library = open();
    // The two kits trade indices. "A" loads after the predefined kits and would have had
    // predefined + 1, so that is what the displaced kit gets. No index is lost or held twice.
    EXPECT_EQ(library->kits()->kitByIndex(taken)->meta()->name(), "A");
    EXPECT_EQ(kitNamed(*library->kits(), "J93G")->kitIndex(), predefined + 1);
}

TEST_F(Library, UnreadableKitFilesAreSkipped)
{
    {
        auto library = open();
        library->addKit("Good", "", "");
    }
    // The files go straight into the kit folder, under names the library would use itself, so its
    // next start finds them as user kits.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(home.filePath("calibration_kits/" + name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    // Version 1 and then ffffffff, which QDataStream reads as a null string. The file ends there.
    write("000007.ckit", QByteArray::fromHex("00000001ffffffff"));
    // Version 1, three zero lengths, then 134217727 in the last four bytes, where an empty kit has
    // its standard count. No standard follows.
    write("000008.ckit", QByteArray::fromHex("0000000100000000000000000000000007ffffff"));
    write("000009.ckit", QByteArray(1000, '\xff'));
    // Opening a FIFO for reading waits until someone writes to it. A library that tried to read
    // this one would hang at its start.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.filePath("calibration_kits/000010.ckit")).constData(), 0600), 0);
    // The link points to one of the damaged files. The link itself has to survive the saves, not
    // just its target.
    ASSERT_TRUE(QFile::link(home.filePath("calibration_kits/000009.ckit"), home.filePath("calibration_kits/000011.ckit")));
    {
        auto library = open();
        EXPECT_EQ(userKitNames(*library->kits()), QStringList{"Good"});
        const int size = library->kits()->size();
        // Loading such a file by hand goes the same way as at the start: no kit is added.
        library->loadKitFromFile(home.filePath("calibration_kits/000008.ckit"));
        EXPECT_EQ(library->kits()->size(), size);
        // Adding a kit makes the library save the folder, which is when the unreadable files could
        // get lost.
        library->addKit("Second", "", "");
    }
    // The files the library could not read are kept as they were through its saves and its end.
    QFile file(home.filePath("calibration_kits/000009.ckit"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(1000, '\xff'));
    // Only their presence is checked, since reading the FIFO would block here as well.
    for (const char* name : {"000007.ckit", "000008.ckit", "000010.ckit"})
        EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("calibration_kits/") + name))) << name;
    // A save that copied the content in place of the link would leave an ordinary file.
    EXPECT_TRUE(QFileInfo(home.filePath("calibration_kits/000011.ckit")).isSymLink());
    auto library = open();
    EXPECT_EQ(userKitNames(*library->kits()), (QStringList{"Good", "Second"}));
}

// Whatever the library did not write stays in the kit folder through its saves (hidden files,
// sub-folders, a FIFO); a save that fails part-way keeps every previous file and says why; a
// library nobody changed writes nothing at exit, even on a full disk.
TEST_F(Library, SavesKeepWhatTheLibraryDidNotWriteAndFailedSavesKeepEverything)
{
    {
        auto library = open();
        library->addKit("A", "short", "m");
    }
    const QString folder = home.filePath("calibration_kits");
    QDir().mkpath(folder + "/old");
    // ASSERT_TRUE needs a function returning void, and inside the lambda it leaves only the
    // lambda, not the test.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(".notes", "mine\n");
    // It has the same file name as the kit in the folder above, so mixing up the two would show in
    // the snapshot.
    write("old/000000.ckit", "an old kit\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);
    const auto before = dud::test::folderSnapshot(folder);
    ASSERT_TRUE(before.count("000000.ckit"));
    const qint64 kitSize = qint64(before.at("000000.ckit").size());
    // Each character takes two bytes in the file, so the description alone is four times the old
    // kit file. Even the largest limit below, the old size, is too small for it.
    const QString longer(int(kitSize) * 2, QLatin1Char('d'));
    // The write can stop at the first byte, right after it, half-way, or at the old kit's full
    // size.
    for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(kitSize / 2), rlim_t(kitSize)}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        auto library = open();
        QSignalSpy failed(library.get(), &CalibrationKitLibrary::saveFailed);
        CalibrationKitDecorator* a = kitNamed(*library->kits(), "A");
        ASSERT_NE(a, nullptr);
        {
            const dud::test::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            a->meta()->setDescription(longer);
            // Saves at once, without the event loop. That keeps the attempt inside the limit and
            // the failures at exactly one.
            EXPECT_FALSE(library->saveNow());
        }
        EXPECT_EQ(dud::test::folderSnapshot(folder), before);
        EXPECT_FALSE(QFileInfo::exists(home.filePath(".calibration_kits.new")));
        ASSERT_EQ(failed.count(), 1);
        EXPECT_TRUE(failed.at(0).at(0).toString().contains("the disk is full"));
        // Back as on the disk: the exit writes nothing.
        a->meta()->setDescription("short");
        library.reset();
        // The next round compares with the same snapshot, so the folder must be unchanged before
        // it starts.
        ASSERT_EQ(dud::test::folderSnapshot(folder), before);
    }
    {
        auto library = open();
        QSignalSpy failed(library.get(), &CalibrationKitLibrary::saveFailed);
        const dud::test::FileSizeLimit full(0);
        library.reset();
        // No failure means that no write was tried: with this limit even one byte would have
        // failed.
        EXPECT_EQ(failed.count(), 0);
    }
    EXPECT_EQ(dud::test::folderSnapshot(folder), before);
    // A save that succeeds carries over every entry it did not write.
    {
        auto library = open();
        library->addKit("B", "", "");
        ASSERT_TRUE(library->saveNow());
    }
    const auto after = dud::test::folderSnapshot(folder);
    // at() throws if an entry is missing, so an entry lost in the save fails the test just as a
    // changed one does.
    for (const char* kept : {".notes", "old", "old/000000.ckit", "pipe"})
        EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
    auto library = open();
    // Neither the kit in the sub-folder nor the other foreign entries turn up as kits after the
    // save.
    EXPECT_EQ(userKitNames(*library->kits()), (QStringList{"A", "B"}));
}

TEST_F(Library, DestroyingTheLibraryUnderAFilterIsSafe)
{
    auto library = open();
    // The standard gives the kit a connector type, so its connector list really does change when
    // the kit is destroyed.
    library->addKit("A", "", "")->addStandard();
    OrderedCalibrationKitCollection filter;
    // The filter lives longer than the model it reads from, and it must not touch a kit that is
    // half destroyed.
    filter.setSourceModel(library->kits());
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The kit's standards leave as it is destroyed, which changes its connector list.
    library.reset();
    // When its source is destroyed, a Qt proxy model falls back to an empty one, so the filter can
    // still be asked for its rows.
    EXPECT_EQ(filter.rowCount(), 0);
}

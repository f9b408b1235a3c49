// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "catalog/Cdedit.h"
#include "names/DiscNameLookup.h"
#include "player/MediaPlayer.h"
#include "record/Cp1254.h"
#include "shared/PlayerModel.h"
#include "tests/support/AlphabetNames.h"
#include "tests/support/FormModel.h"
#include "tests/support/LocalMusicBrainz.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A drive whose disc carries CD-Text.
class TextDrive : public SimulatedDrive
{
public:
    DiscText text;
    DiscText discText() const override { return toc().empty() ? DiscText() : text; }
};

// 03:20, 04:10, 05:00: the catalog knows the disc as 032004100500.
const QList<int> kSeconds{200, 250, 300};
const QString kId = QStringLiteral("032004100500");
const QList<int> kOtherSeconds{61, 62};
const QString kOtherId = QStringLiteral("01010102");

// Another disc, written by the Windows program, that every write must leave byte for byte.
const QByteArray kOtherSections = "; zeltrix\r\n[01020304]\r\nCDADI=Eski Plak\r\nSANATCI=\r\n"
                                  "Track1=Bir\r\nTrack2=\xdd\xf0ne\r\n";

QString musicBrainzIdOf(const QList<int>& seconds)
{
    const DiscToc toc = SimulatedDrive::audioDisc(seconds);
    DiscToc lookup;
    for (const TocTrack& track : toc.tracks)
        lookup.tracks.push_back({track.startFrame, track.audio});
    lookup.leadOutFrame = toc.leadOutFrame;
    return musicBrainzToc(lookup)->discId;
}

QByteArray recorded(const char* name)
{
    QFile file(QStringLiteral(ANSWERS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", name);
    return file.readAll().replace("@DISCID@", musicBrainzIdOf(kSeconds).toLatin1());
}

QStringList listLines(const TCDForm& form)
{
    QStringList lines;
    for (int i = 0; i < form.TrackList->count(); ++i)
        lines << form.TrackList->itemText(i);
    return lines;
}

} // namespace

// Where an unnamed disc's names come from, seen in the window and in the catalog file.
class TestDiscNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cdTextNamesADiscTheCatalogDoesNotKnow();
    void catalogSectionWinsOverCdText_data();
    void catalogSectionWinsOverCdText();
    void foundNamesAreShownAndStored();
    void guessedNamesAreShownAndStoredOnlyWhenSaved_data();
    void guessedNamesAreShownAndStoredOnlyWhenSaved();
    void nothingFoundChangesNothing_data();
    void nothingFoundChangesNothing();
    void answerForAGoneDiscIsDropped_data();
    void answerForAGoneDiscIsDropped();
    void namesTypedMeanwhileStay();
    void offlineSendsNothing();
    void controlCharactersBecomeBlanks_data();
    void controlCharactersBecomeBlanks();
    void namesInEveryAlphabet_data();
    void namesInEveryAlphabet();

private:
    std::unique_ptr<TCDForm> makeForm(const CommandLine& options = {});
    QByteArray catalog() const;
    void writeCatalog(const QByteArray& content) const;
    QByteArray section(const QByteArray& title, const QByteArray& artist,
                       const QList<QByteArray>& tracks) const;

    QTemporaryDir m_dir;
    std::unique_ptr<LocalMusicBrainz> m_service;
    TextDrive* m_drive = nullptr;
};

void TestDiscNames::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", m_dir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
}

void TestDiscNames::init()
{
    writeCatalog(kOtherSections);
    m_service = std::make_unique<LocalMusicBrainz>();
    qputenv("ZELTRIX_MUSICBRAINZ", m_service->url().toString().toLatin1());
}

void TestDiscNames::cleanup()
{
    qputenv("ZELTRIX_MUSICBRAINZ", "off");
    m_service.reset();
}

std::unique_ptr<TCDForm> TestDiscNames::makeForm(const CommandLine& options)
{
    auto drive = std::make_unique<TextDrive>();
    m_drive = drive.get();
    m_drive->insertDisc(SimulatedDrive::audioDisc(kSeconds));
    auto form = std::make_unique<TCDForm>(std::move(drive), options);
    form->nameLookup().setFetcher(QStringLiteral(FETCHER_PROGRAM));
    form->nameLookup().setMinimumInterval(0ms);
    // Time for the fetcher to start and ask on a loaded machine; only "no answer in time" waits.
    form->nameLookup().setTimeout(3s);
    return form;
}

QByteArray TestDiscNames::catalog() const
{
    QFile file(CatalogPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestDiscNames::writeCatalog(const QByteArray& content) const
{
    QFile file(CatalogPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray TestDiscNames::section(const QByteArray& title, const QByteArray& artist,
                                  const QList<QByteArray>& tracks) const
{
    QByteArray text =
        "[" + kId.toLatin1() + "]\r\nCDADI=" + title + "\r\nSANATCI=" + artist + "\r\n";
    for (qsizetype k = 0; k < tracks.size(); ++k)
        text += "Track" + QByteArray::number(k + 1) + "=" + tracks[k] + "\r\n";
    return text;
}

void TestDiscNames::cdTextNamesADiscTheCatalogDoesNotKnow()
{
    auto form = makeForm();
    m_drive->text = {QStringLiteral("Gün Doğarken"),
                     QStringLiteral("Sanatçı"),
                     {QStringLiteral("Açılış"), QString(), QStringLiteral("Kapanış")}};
    form->TickerTimer();
    QCOMPARE(formModel().DiscId, kId);
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Gün Doğarken"));
    QCOMPARE(form->Sanatci->text(), QStringLiteral("Sanatçı"));
    QCOMPARE(listLines(*form),
             QStringList({QStringLiteral("1: (03:20) Açılış"), QStringLiteral("2: (04:10) "),
                          QStringLiteral("3: (05:00) Kapanış")}));
    QCOMPARE(form->windowTitle(), QStringLiteral("Açılış"));
    // The lookup would have started within the poll; it did not, so nothing is asked later.
    QVERIFY(!form->nameLookup().isBusy());
    QCOMPARE(form->nameLookup().requestCount(), 0);
    QCOMPARE(m_service->requests().size(), 0); // the disc named itself: nothing is asked
    QCOMPARE(catalog(), kOtherSections);       // and nothing is written
}

void TestDiscNames::catalogSectionWinsOverCdText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("line1");
    QTest::newRow("named by the user")
        << section("Benim Ad\xfdm", "Ben", {"Bir", "", "\xdc\xe7"}) << QStringLiteral("Benim Adım")
        << QStringLiteral("Ben") << QStringLiteral("1: (03:20) Bir");
    QTest::newRow("empty names are the user's too")
        << section("", "", {"", "", ""}) << QStringLiteral("Tanımsız") << QString()
        << QStringLiteral("1: (03:20) ");
    QTest::newRow("a title key alone")
        << QByteArray("[" + kId.toLatin1() + "]\r\nCDADI=\r\n") << QStringLiteral("Tanımsız")
        << QString() << QStringLiteral("1: (03:20) ");
}

void TestDiscNames::catalogSectionWinsOverCdText()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, line1);
    writeCatalog(kOtherSections + stored);
    auto form = makeForm();
    m_drive->text = {QStringLiteral("CD-Text Başlık"),
                     QStringLiteral("CD-Text Sanatçı"),
                     {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}};
    form->TickerTimer();
    QCOMPARE(form->TitleOfCD->text(), title);
    QCOMPARE(form->Sanatci->text(), artist);
    QCOMPARE(form->TrackList->itemText(0), line1);
    QVERIFY(!form->nameLookup().isBusy());
    QCOMPARE(m_service->requests().size(), 0);
    QCOMPARE(catalog(), kOtherSections + stored);
}

void TestDiscNames::foundNamesAreShownAndStored()
{
    const QString longName(90, QLatin1Char('x'));
    m_service->answerJson(recorded("discid-match.json").replace("Gülpembe", longName.toUtf8()));
    auto form = makeForm();
    QSignalSpy found(&form->nameLookup(), &DiscNameLookup::found);
    form->TickerTimer();
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Tanımsız")); // until the answer comes
    QVERIFY(found.wait(5000));

    // As the catalog holds them: code page 1254, best fit or "?" for what it lacks, 80 characters.
    const QString cut = longName.left(80);
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Anadolu Rock (Deluxe)"));
    QCOMPARE(form->Sanatci->text(),
             QStringLiteral("Barış Manço & Kurtalan Ekspres feat. Cem Karaca"));
    QCOMPARE(listLines(*form), QStringList({QStringLiteral("1: (03:20) Dağlar Dağlar"),
                                            QStringLiteral("2: (04:10) ") + cut,
                                            QStringLiteral("3: (05:00) ?? Nights")}));
    QCOMPARE(form->TrackList->currentIndex(), 0);
    QCOMPARE(form->windowTitle(), QStringLiteral("Dağlar Dağlar"));
    QCOMPARE(catalog(),
             kOtherSections + section("Anadolu Rock (Deluxe)",
                                      "Bar\xfd\xfe Man\xe7o & Kurtalan Ekspres feat. Cem Karaca",
                                      {"Da\xf0lar Da\xf0lar", cut.toLatin1(), "?? Nights"}));

    // The next time the catalog names the disc by itself, and exactly the same way.
    const QStringList shown = listLines(*form);
    form.reset();
    auto again = makeForm();
    again->TickerTimer();
    QCOMPARE(listLines(*again), shown);
    QCOMPARE(again->TitleOfCD->text(), QStringLiteral("Anadolu Rock (Deluxe)"));
    QVERIFY(!again->nameLookup().isBusy()); // nor will it ask later
    QCOMPARE(m_service->requests().size(), 1);
}

void TestDiscNames::guessedNamesAreShownAndStoredOnlyWhenSaved_data()
{
    QTest::addColumn<bool>("saved");
    QTest::newRow("saved in the editor") << true;
    QTest::newRow("the editor cancelled") << false;
}

void TestDiscNames::guessedNamesAreShownAndStoredOnlyWhenSaved()
{
    QFETCH(bool, saved);
    // The disc's ID is unknown; a release with as many tracks is found by the table of contents.
    m_service->enqueue({404, "{}"});
    m_service->answerJson(recorded("toc-match.json"));
    auto form = makeForm();
    QSignalSpy found(&form->nameLookup(), &DiscNameLookup::found);
    form->TickerTimer();
    QVERIFY(found.wait(5000));
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Üç Şarkı"));
    QCOMPARE(form->TrackList->itemText(0), QStringLiteral("1: (03:20) Şarkı Söylemek Lazım"));
    QCOMPARE(catalog(), kOtherSections); // shown, not kept

    // The user opens the editor on the guess and saves it, or does not.
    QTimer::singleShot(0, [saved] {
        auto* editor = qobject_cast<TCDEditForm*>(QApplication::activeModalWidget());
        QVERIFY(editor);
        (saved ? editor->OKBtn : editor->CancelBtn)->click();
    });
    form->detayClick();
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Üç Şarkı"));
    if (saved) {
        QCOMPARE(catalog(), kOtherSections + section("\xdc\xe7 \xde"
                                                     "ark\xfd",
                                                     "Sezen Aksu",
                                                     {"\xde"
                                                      "ark\xfd S\xf6ylemek Laz\xfdm",
                                                      "Hadi Bakal\xfdm",
                                                      "Bu Ak\xfe"
                                                      "am"}));
        return;
    }
    QCOMPARE(catalog(), kOtherSections);
    // Next time the disc is asked about again, as one nobody has named.
    form.reset();
    m_service->enqueue({404, "{}"});
    m_service->answerJson(recorded("toc-match.json"));
    auto again = makeForm();
    QSignalSpy foundAgain(&again->nameLookup(), &DiscNameLookup::found);
    again->TickerTimer();
    QCOMPARE(again->TitleOfCD->text(), QStringLiteral("Tanımsız"));
    QVERIFY(foundAgain.wait(5000));
    QCOMPARE(m_service->requests().size(), 4);
}

void TestDiscNames::nothingFoundChangesNothing_data()
{
    QTest::addColumn<QList<LocalMusicBrainz::Answer>>("answers");
    using Answer = LocalMusicBrainz::Answer;
    QTest::newRow("404 twice") << QList<Answer>{{404, "{}"}, {404, "{}"}};
    QTest::newRow("malformed JSON")
        << QList<Answer>{{200, recorded("malformed.json")}, {404, "{}"}};
    QTest::newRow("no answer in time") << QList<Answer>{{200, {}, {}, true}};
    QTest::newRow("busy for too long") << QList<Answer>{{503, "", "Retry-After: 600\r\n"}};
}

void TestDiscNames::nothingFoundChangesNothing()
{
    QFETCH(QList<LocalMusicBrainz::Answer>, answers);
    for (const auto& answer : answers)
        m_service->enqueue(answer);
    auto form = makeForm();
    QSignalSpy notFound(&form->nameLookup(), &DiscNameLookup::notFound);
    form->TickerTimer();
    QVERIFY(notFound.wait(5000));
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Tanımsız"));
    QCOMPARE(form->Sanatci->text(), QString());
    QCOMPARE(form->TrackList->itemText(0), QStringLiteral("1: (03:20) "));
    QCOMPARE(form->windowTitle(), QStringLiteral("Zeltrix CD Player"));
    QCOMPARE(catalog(), kOtherSections);
}

void TestDiscNames::answerForAGoneDiscIsDropped_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("ejected") << false;
    QTest::newRow("replaced by a disc with CD-Text") << true;
}

void TestDiscNames::answerForAGoneDiscIsDropped()
{
    QFETCH(bool, replaced);
    // Nothing of the lookup runs before the test returns to the event loop: by then the disc
    // has gone.
    m_service->enqueue({200, recorded("discid-match.json"), {}, false});
    auto form = makeForm();
    form->nameLookup().setTimeout(5s);
    QSignalSpy found(&form->nameLookup(), &DiscNameLookup::found);
    form->TickerTimer();
    m_drive->removeDisc();
    form->TickerTimer(); // the poll sees the disc gone
    QCOMPARE(formModel().DiscId, QString());
    if (replaced) {
        m_drive->text = {
            QStringLiteral("Öteki"), QString(), {QStringLiteral("Bir"), QStringLiteral("İki")}};
        m_drive->insertDisc(SimulatedDrive::audioDisc(kOtherSeconds));
        form->TickerTimer();
        QCOMPARE(formModel().DiscId, kOtherId);
    }
    QVERIFY(found.wait(5000)); // the lookup itself succeeded
    QCOMPARE(catalog(), kOtherSections);
    if (replaced) {
        QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Öteki"));
        QCOMPARE(listLines(*form),
                 QStringList({QStringLiteral("1: (01:01) Bir"), QStringLiteral("2: (01:02) İki")}));
    } else {
        QCOMPARE(form->TitleOfCD->text(), QString());
        QCOMPARE(form->TrackList->count(), 0);
    }
}

void TestDiscNames::namesTypedMeanwhileStay()
{
    m_service->answerJson(recorded("discid-match.json"));
    auto form = makeForm();
    QSignalSpy found(&form->nameLookup(), &DiscNameLookup::found);
    form->TickerTimer();
    // The user names the disc in the editor before the answer arrives.
    TDiscRecord typed = formModel().Disc;
    typed.Title = TShortText::fromString(QStringLiteral("Benim"));
    WriteCatalog(kId, typed);
    const QByteArray stored = catalog();
    QVERIFY(found.wait(5000));
    QCOMPARE(catalog(), stored);
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Tanımsız"));
}

void TestDiscNames::offlineSendsNothing()
{
    m_service->answerJson(recorded("discid-match.json"));
    CommandLine options;
    options.offline = true;
    auto form = makeForm(options);
    QVERIFY(!form->nameLookup().isEnabled());
    form->TickerTimer();
    QVERIFY(!form->nameLookup().isBusy()); // the poll asked, and the lookup sent nothing
    QCOMPARE(m_service->requests().size(), 0);
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Tanımsız"));
    QCOMPARE(catalog(), kOtherSections);
}

void TestDiscNames::controlCharactersBecomeBlanks_data()
{
    QTest::addColumn<bool>("online");
    QTest::newRow("from MusicBrainz") << true;
    QTest::newRow("from CD-Text") << false;
}

void TestDiscNames::controlCharactersBecomeBlanks()
{
    // ESC, DEL and the C1 NEL: a name must not reach the window title as an escape sequence.
    QFETCH(bool, online);
    auto form = makeForm();
    QSignalSpy found(&form->nameLookup(), &DiscNameLookup::found);
    if (online) {
        m_service->answerJson(
            recorded("discid-match.json")
                .replace("Dağlar Dağlar", "Dağ\\u001b[2Jlar\\u007fDağ\\u0085lar"));
    } else {
        m_drive->text = {QStringLiteral("Gün"),
                         QString(),
                         {QString::fromUtf16(u"Da\u011f\u001b[2Jlar\u007fDa\u011f\u0085lar"),
                          QStringLiteral("İki"), QStringLiteral("Üç")}};
    }
    form->TickerTimer();
    if (online)
        QVERIFY(found.wait(5000));
    QCOMPARE(form->TrackList->itemText(0), QStringLiteral("1: (03:20) Dağ [2Jlar Dağ lar"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Dağ [2Jlar Dağ lar"));
    if (online)
        QVERIFY2(catalog().contains("\r\nTrack1=Da\xf0 [2Jlar Da\xf0 lar\r\n"),
                 catalog().constData());
}

void TestDiscNames::namesInEveryAlphabet_data()
{
    addAlphabetRows();
}

// A name from MusicBrainz or CD-Text shows as the catalog holds it, Windows' best fit for what
// code page 1254 lacks, and MusicBrainz's is stored so.
void TestDiscNames::namesInEveryAlphabet()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString shown = Cp1254::decode(bytes);
    for (const bool online : {true, false}) {
        writeCatalog(kOtherSections);
        auto form = makeForm();
        QSignalSpy found(&form->nameLookup(), &DiscNameLookup::found);
        if (online) {
            m_service->answerJson(
                recorded("discid-match.json").replace("Dağlar Dağlar", name.toUtf8()));
        } else {
            m_drive->text = {QStringLiteral("Gün"),
                             QString(),
                             {name, QStringLiteral("İki"), QStringLiteral("Üç")}};
        }
        form->TickerTimer();
        if (online)
            QVERIFY(found.wait(5000));
        QCOMPARE(form->TrackList->itemText(0), QStringLiteral("1: (03:20) ") + shown);
        QCOMPARE(form->windowTitle(), shown);
        if (online)
            QVERIFY2(catalog().contains("\r\nTrack1=" + bytes + "\r\n"), catalog().constData());
        else
            QCOMPARE(catalog(), kOtherSections);
    }
}

QTEST_MAIN(TestDiscNames)
#include "tst_discnames.moc"

// Keeps the user guides (docs/*.md) true to the programs.
//
// The guides' convention, which this check reads:
// - A program's own message is a block quote ("> " lines; one quote, one message).
// - A program's caption (a button, window, tab, field, column) is written in guillemets: «Выход».
// - In both, "…" stands for what the program fills in (a name, a number, a reason); quotes around it
//   belong to it.
// Every piece between the placeholders must be a text of the program's sources (string literals,
// adjacent pieces joined, escapes read, line breaks as blanks, "&" of accelerators dropped). The
// help library's table of parts is left out, so a caption it merely knows proves nothing.
// Every picture a guide shows must be in docs/ and in the program's resources, and every link to a
// part must lead to a heading.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Guide {
    const char* Name;
    const char* Markdown;   // under docs/
    const char* Resources;  // the .qrc, from the source root
    const char* Sources;    // the program's folder, from the source root
};

void PrintTo(const Guide& guide, std::ostream* out)
{
    *out << guide.Name;
}

const QString Root = QStringLiteral(SOURCE_ROOT);

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString Simplified(QString text)
{
    text.remove(QLatin1Char('&'));
    return text.simplified();
}

QString Unescaped(const QString& literal)
{
    QString text;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'\\' || i + 1 == literal.size()) {
            text += literal[i];
            continue;
        }
        const QChar next = literal[++i];
        text += (next == u'n' || next == u'r' || next == u't') ? QChar(u' ') : next;
    }
    return text;
}

// The string literals of one source file, adjacent ones (also across "+ QStringLiteral(" and a
// line-break constant) joined.
QStringList Literals(const QString& source)
{
    static const QRegularExpression charLiteral(QStringLiteral(R"('(?:\\.|[^'\\\n])')"));
    static const QRegularExpression stringLiteral(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    static const QRegularExpression joiner(
        QStringLiteral(R"(^(?:[\s+()]|QStringLiteral|QLatin1String|QString::fromUtf8|CRLF|u8|u)*$)"));
    QString code = source;
    code.replace(charLiteral, QStringLiteral("' '"));
    QStringList literals;
    qsizetype end = -1;
    for (const QRegularExpressionMatch& match : stringLiteral.globalMatch(code)) {
        const QString text = Unescaped(match.captured(1));
        if (end >= 0 && !literals.isEmpty() && joiner.match(code.mid(end, match.capturedStart() - end)).hasMatch())
            literals.last() += text;
        else
            literals << text;
        end = match.capturedEnd();
    }
    return literals;
}

// Every text of the program's sources, separated so that no piece spans two of them.
QString ProgramTexts(const Guide& guide)
{
    QStringList texts;
    const QString folder = Root + QLatin1Char('/') + QString::fromUtf8(guide.Sources);
    QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(folder + QStringLiteral("/tests/")) || it.fileName().startsWith(QStringLiteral("GuideParts.")))
            continue;
        for (const QString& literal : Literals(ReadText(path)))
            texts << Simplified(literal);
    }
    return texts.join(QChar(0x1f));
}

// The guide's lines outside code blocks.
QStringList ProseLines(const QString& markdown)
{
    QStringList lines;
    bool code = false;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("```")))
            code = !code;
        else if (!code)
            lines << line;
    }
    return lines;
}

// The program's texts the guide quotes: its block quotes and its captions in guillemets.
QStringList QuotedTexts(const QString& markdown)
{
    static const QRegularExpression quoteLine(QStringLiteral(R"(^\s*>\s?(.*)$)"));
    static const QRegularExpression caption(QStringLiteral("«([^»]*)»"));
    QStringList quoted;
    bool inQuote = false;
    for (const QString& line : ProseLines(markdown)) {
        const QRegularExpressionMatch match = quoteLine.match(line);
        if (match.hasMatch()) {
            if (inQuote)
                quoted.last() += QLatin1Char(' ') + match.captured(1);
            else
                quoted << match.captured(1);
            inQuote = true;
            continue;
        }
        inQuote = false;
        for (const QRegularExpressionMatch& name : caption.globalMatch(line))
            quoted << name.captured(1);
    }
    return quoted;
}

QStringList Pieces(const QString& quoted)
{
    static const QRegularExpression placeholder(QStringLiteral("\"?…\"?"));
    QStringList pieces;
    for (const QString& piece : quoted.split(placeholder))
        if (const QString text = Simplified(piece); !text.isEmpty())
            pieces << text;
    return pieces;
}

// As GitHub names a heading's anchor, and as the programs' help does.
QString Anchor(const QString& heading)
{
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c;
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

class GuideTextTest : public testing::TestWithParam<Guide> {
protected:
    QString Markdown() const { return ReadText(Root + QStringLiteral("/docs/") + QString::fromUtf8(GetParam().Markdown)); }
};

TEST_P(GuideTextTest, QuotesOnlyTheProgramsOwnTexts)
{
    const QString markdown = Markdown();
    ASSERT_FALSE(markdown.isEmpty());
    const QString texts = ProgramTexts(GetParam());
    ASSERT_FALSE(texts.isEmpty());
    QStringList missing;
    int pieces = 0;
    for (const QString& quoted : QuotedTexts(markdown))
        for (const QString& piece : Pieces(quoted)) {
            ++pieces;
            if (!texts.contains(piece))
                missing << piece;
        }
    EXPECT_GT(pieces, 20);
    EXPECT_TRUE(missing.isEmpty()) << "not a text of the program:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

TEST_P(GuideTextTest, ShowsOnlyPicturesItCarries)
{
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(([^)\s]+)\))"));
    const QString resources = ReadText(Root + QLatin1Char('/') + QString::fromUtf8(GetParam().Resources));
    ASSERT_FALSE(resources.isEmpty());
    int pictures = 0;
    for (const QRegularExpressionMatch& match : picture.globalMatch(Markdown())) {
        ++pictures;
        const QString path = match.captured(1);
        EXPECT_TRUE(QFile::exists(Root + QStringLiteral("/docs/") + path)) << path.toStdString();
        EXPECT_TRUE(resources.contains(QStringLiteral("alias=\"") + path + QLatin1Char('"'))) << path.toStdString();
    }
    EXPECT_GE(pictures, 4);
}

TEST_P(GuideTextTest, LinksLeadToHeadings)
{
    static const QRegularExpression heading(QStringLiteral(R"(^#+\s+(.*)$)"));
    static const QRegularExpression link(QStringLiteral(R"(\]\(#([^)]+)\))"));
    QStringList anchors;
    const QStringList lines = ProseLines(Markdown());
    for (const QString& line : lines)
        if (const QRegularExpressionMatch match = heading.match(line); match.hasMatch())
            anchors << Anchor(match.captured(1));
    for (const QString& line : lines)
        for (const QRegularExpressionMatch& match : link.globalMatch(line))
            EXPECT_TRUE(anchors.contains(match.captured(1))) << match.captured(1).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, GuideTextTest,
                         testing::Values(Guide{"Quorvel", "quorvel.md", "quorvel/help/quorvel_guide.qrc", "quorvel"},
                                         Guide{"Kestrum", "kestrum.md", "kestrum/tool/help/kestrum_guide.qrc", "kestrum"}),
                         [](const testing::TestParamInfo<Guide>& param) { return std::string(param.param.Name); });

}  // namespace

/*
 * Loads the known databases from XML and proposes file paths for one of them. LoadDBList adds an
 * entry for each element under the root. Names_ keeps the names as written while Paths_ is keyed
 * by their lower-case form, so Add and Find must fold names alike.
 */
#include "tool/core/KnownDatabases.h"

#include "utils/MyUtils.h"
#include "utils/XMLUtils.h"

#include <QDir>
#include <QFileInfo>

namespace kestrum::tool {

std::optional<KnownDatabasePaths> KnownDatabases::Find(const QString& Name) const
{
    const auto found = Paths_.constFind(Name.toLower());
    if (found == Paths_.constEnd())
        return std::nullopt;
    return *found;
}

void KnownDatabases::Clear()
{
    Names_.clear();
    Paths_.clear();
}

void KnownDatabases::Add(const QString& Name, const KnownDatabasePaths& Paths)
{
    Names_ << Name;
    Paths_.insert(Name.toLower(), Paths);
}

void LoadDBList(const QString& FileName, KnownDatabases& List)
{
    // Cleared before anything can return or throw, so entries of an earlier load do not survive a
    // failed one.
    List.Clear();
    const QString fileName = ExpandPathMacros(FileName);
    if (!QFileInfo(fileName).isFile())
        return;
    TXmlDocument xml;
    LoadXML(&xml, fileName, true, QStringLiteral("Список названий баз данных не загружен."), true);
    const TXmlNode root = xml.Document().LastChild();
    if (root.IsNull())
        return;
    for (TXmlNode node = root.FirstChild(); !node.IsNull(); node = node.Next()) {
        // Comments and text between the elements are nodes too and carry no attributes to read.
        if (!node.IsElement())
            continue;
        List.Add(node.Attribute(QStringLiteral("name")),
                 {node.Attribute(QStringLiteral("path_mdf")), node.Attribute(QStringLiteral("default_mdf")),
                  node.Attribute(QStringLiteral("path_ldf")), node.Attribute(QStringLiteral("default_ldf"))});
    }
}

namespace {

QString ProposeFile(const QString& Path, const QString& Default)
{
    const QString path = ExpandPathMacros(Path);
    const QString folder = ExtractFilePath(path);
    // Only the folder is checked, so a file that does not exist yet can be proposed; a path
    // without a folder part falls to the default.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return path;
    return ExpandPathMacros(Default);
}

}  // namespace

ProposedFiles ProposeDatabaseFiles(const KnownDatabasePaths& Paths)
{
    // Each file is decided separately: the data file may use its own path while the log file takes
    // the default.
    return {ProposeFile(Paths.PathMdf, Paths.DefaultMdf), ProposeFile(Paths.PathLdf, Paths.DefaultLdf)};
}

}  // namespace kestrum::tool

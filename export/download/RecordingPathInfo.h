#pragma once

#include <QString>

// One recording file that a transfer row downloads or shows: where it comes
// from, where it goes, its expected size in KiB (decimal text), its digest,
// and the export root, day and time that its local path carries.
class RecordingPathInfo
{
public:
    RecordingPathInfo() : m_date(""), m_time("") {}
    // Fills the path fields from a local path inside an export
    // ("…/mirevo_xxxx/[n/]yyyy-MM-dd/HHmmss…").
    static RecordingPathInfo fromPath(const QString &path);

    QString fileName() const { return m_fileName; }
    QString size() const { return m_size; }
    QString url() const { return m_url; }
    QString filePath() const { return m_filePath; }
    QString rootFolder() const { return m_rootFolder; }
    QString sha256() const { return m_sha256; }
    QString date() const { return m_date; }
    QString time() const { return m_time; }

    void setFileName(QString value) { m_fileName = std::move(value); }
    void setSize(QString value) { m_size = std::move(value); }
    void setUrl(QString value) { m_url = std::move(value); }
    void setFilePath(QString value) { m_filePath = std::move(value); }
    void setRootFolder(QString value) { m_rootFolder = std::move(value); }
    void setSha256(QString value) { m_sha256 = std::move(value); }
    void setDate(QString value) { m_date = std::move(value); }
    void setTime(QString value) { m_time = std::move(value); }

private:
    QString m_fileName;
    QString m_size;
    QString m_url;
    QString m_filePath;
    QString m_rootFolder;
    QString m_sha256;
    QString m_date;
    QString m_time;
};

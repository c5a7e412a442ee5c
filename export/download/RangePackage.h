#pragma once

#include <QString>

#include <zip.h>

// The range package of a downloaded recording range: a descriptor file
// written beside the video, then one zip archive holding the descriptor
// (entry 0) and the video (entry 1) under their UTF-8 file names. Every
// operation answers kDone or a code of the shared export error space.
class RangePackage
{
public:
    static constexpr int kDone = 1;
    static constexpr int kDescriptorAdd = -22;
    static constexpr int kVideoAdd = -23;
    static constexpr int kDescriptorMissing = -26;
    static constexpr int kVideoMissing = -27;
    static constexpr int kArchiveCreate = -28;
    static constexpr int kArchiveExists = -29;
    static constexpr int kDescriptorDecode = -30;
    static constexpr int kDescriptorOpen = -31;
    static constexpr int kArchiveRead = -32;
    static constexpr int kArchiveOpen = -33;

    // Appends the UTF-8 text that base64Text decodes to, and a line feed, to
    // descriptorPath. Text that is not Base64 or decodes to nothing: -30.
    static int writeDescriptor(const QString &base64Text, const QString &descriptorPath);

    // Creates archivePath (which must not exist), adds the descriptor then
    // the video, re-opens the archive and reads the video entry back, and
    // only then removes the two loose files. On failure they stay.
    static int buildArchive(const QString &archivePath, const QString &descriptorPath, const QString &videoPath);
};

// Opens an archive by its path; on failure null, with libzip's error code in
// *errorCode.
zip_t *openZipArchive(const QString &path, int flags, int *errorCode);
// A libzip source for the whole file at path; null when it cannot be made.
zip_source_t *zipFileSource(zip_t *archive, const QString &path);

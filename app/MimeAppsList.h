#pragma once

#include <QByteArray>

// Edits of a mimeapps.list (the per-user table of default applications) that keep every line
// they do not change byte for byte, comments and line ends included.
namespace MimeAppsList {

// Makes `desktopId` the default application for `mimeType`: every `mimeType=` line of the
// [Default Applications] section is replaced in place; without one, the line goes after the
// section's last non-blank line, and without the section, the section goes to the end.
QByteArray setDefaultApplication(const QByteArray& content, const QByteArray& mimeType,
                                 const QByteArray& desktopId);

} // namespace MimeAppsList

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Reading and editing a mimeapps.list (the per-user table of default and offered applications).
// An edit keeps every line it does not change byte for byte, comments and line ends included.
namespace MimeAppsList {

inline constexpr char kDefaultApplications[] = "Default Applications";
inline constexpr char kAddedAssociations[] = "Added Associations";
inline constexpr char kRemovedAssociations[] = "Removed Associations";

// The desktop ids that `section` lists for `mimeType`, in their order, from every copy of the
// section; comments and empty items left out.
QByteArrayList applications(const QByteArray& content, const QByteArray& section,
                            const QByteArray& mimeType);

// Makes `desktopId` the default application for `mimeType`: every `mimeType=` line of the
// [Default Applications] section is replaced in place; without one, the line goes after the
// section's last non-blank line, and without the section, the section goes to the end.
QByteArray setDefaultApplication(const QByteArray& content, const QByteArray& mimeType,
                                 const QByteArray& desktopId);

// Offers `desktopId` for `mimeType` in [Added Associations], after the applications listed there
// already, which keep their order and so their preference. A list that names it already is
// left as it is; a missing line or section is placed as setDefaultApplication() places it.
QByteArray addAssociation(const QByteArray& content, const QByteArray& mimeType,
                          const QByteArray& desktopId);

// Takes `desktopId` off every `mimeType=` line of `section`; a line left naming nothing goes.
// Every other line, and a line that does not name it, keeps its spelling.
QByteArray removeApplication(const QByteArray& content, const QByteArray& section,
                             const QByteArray& mimeType, const QByteArray& desktopId);

} // namespace MimeAppsList

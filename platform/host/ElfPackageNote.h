#pragma once
// The package-metadata note that the build links into every Linux executable.

#include <QString>

// The "version" of the package-metadata note (owner "FDO", type 0xcafe1a7e) of an ELF
// file, or empty text when the file can't be read or carries no such note.
QString ReadElfPackageVersion(const QString& FileName);

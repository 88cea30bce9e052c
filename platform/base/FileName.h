#pragma once
// File names as the system hands them over, and back to it unchanged. On Unix a
// name is bytes; Qt reads them as UTF-8 and puts U+FFFD in place of every byte
// that is not (QFile::decodeName does too), so a name such as /home/j\xe9rg
// would come back as another folder. Here such a byte becomes the lone
// surrogate U+DC80 + byte, as Python's "surrogateescape" does, and turns back
// into the same byte. Valid UTF-8 reads as Qt reads it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

QString DecodeFileName(QByteArrayView Bytes);
QByteArray EncodeFileName(QStringView Name);

#pragma once

#include <QString>
#include <string>
#include <string_view>

// The edge between the tool's code page 936 texts and the widgets' QString.
QString ToQString(std::string_view cp936);
std::string FromQString(const QString& text);

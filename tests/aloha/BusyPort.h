#pragma once
// How each system refuses a bind to a port that another socket holds unshared.

#include <QString>

// The reason aloha gives after "cannot open UDP port 15350: ".
QString BusyPortReason();

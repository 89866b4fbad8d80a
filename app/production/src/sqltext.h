// sqltext.h - a statement with its values written in, for log lines only.
//
// The stores log the statement that failed (or ran) the way an engineer can
// paste it into the sqlite3 shell: each "?" replaced by the next value in
// single quotes, quotes inside doubled. The database itself only ever sees
// bound values. Reentrant.
#pragma once

#include <string>
#include <string_view>

#include "production/sqlitedb.h"

std::string SqlWithValues(std::string_view statement, const SqlValues& values);

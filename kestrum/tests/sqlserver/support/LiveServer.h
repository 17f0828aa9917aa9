#pragma once

// The real SQL Server the opt-in suites run against: KESTRUM_TEST_MSSQL holds its ODBC connection
// string; without it their tests are reported as skipped, with the reason.

#include <QString>

#include <string>

namespace kestrum::testing {

inline constexpr const char* LiveServerVariable = "KESTRUM_TEST_MSSQL";

inline QString LiveServerConnectionString()
{
    return qEnvironmentVariable(LiveServerVariable);
}

inline std::string LiveServerSkipReason()
{
    return std::string("skipped: ") + LiveServerVariable
           + " is not set (an ODBC connection string of a SQL Server to run against)";
}

}  // namespace kestrum::testing

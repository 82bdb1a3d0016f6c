/* The report the tests read: written next to the program before its window opens, so
 * a visible window means a complete report. */
#ifndef CLIENT_REPORT_H
#define CLIENT_REPORT_H

#include "client_facts.h"
#include "launch_arguments.h"

#define CLIENT_REPORT_NAME L"vyr_client_report.txt"

/* UTF-8, one fact per line: every argument as "argument: " and its exact text, then
 * the working directory, %TEMP%, the loaded d3d9.dll and the yes/no checks. Written to
 * a side file that then replaces the report, so a reader never sees half of one. */
BOOL write_client_report(const LaunchArguments *arguments, const ClientFacts *facts);

#endif

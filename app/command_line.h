// What the one argument of the command line asks of the service object.
#pragma once

class CServiceBase;

// Performs the action of the first switch that the first two characters of the only
// argument match, or hands the process to the service manager when there is no
// argument. The object must have been initialised. Returns the process exit code: 1
// when a control switch (/u /s /q /p /c) failed, 0 otherwise.
int runCommandLine(CServiceBase& service, int argc, char** argv);

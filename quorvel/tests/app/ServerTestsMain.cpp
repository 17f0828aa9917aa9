// The server operation tests run under the real application object: its request hooks, its translation and
// its handling of exceptions.
#include "tests/app/RecordingDialogs.h"
#include "app/TApplication.h"

// Runs eight groups of tests one after another in a single process, under one application object
// and with one dialog recorder that each group receives by reference. The groups return plain int
// results, which are kept until the last group has finished. The process then ends with the first
// non-zero result in call order, or with zero.
int RunServerOperationsTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunServerFailuresTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunServerHostileTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunServerJournalTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunJournalWindowTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunServerOneRequestTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunServerNumbersTest(RecordingDialogs& dialogs, int argc, char* argv[]);
int RunServerMeetingTest(RecordingDialogs& dialogs, int argc, char* argv[]);

int main(int argc, char* argv[])
{
    // Built before the application that is handed it; locals are destroyed in reverse order, so
    // the recorder is still there while the application shuts down.
    RecordingDialogs dialogs;
    quorvel::TApplication application(argc, argv, dialogs);
    const int operations = RunServerOperationsTest(dialogs, argc, argv);
    const int failures = RunServerFailuresTest(dialogs, argc, argv);
    const int hostile = RunServerHostileTest(dialogs, argc, argv);
    const int journal = RunServerJournalTest(dialogs, argc, argv);
    const int journalWindow = RunJournalWindowTest(dialogs, argc, argv);
    const int oneRequest = RunServerOneRequestTest(dialogs, argc, argv);
    const int numbers = RunServerNumbersTest(dialogs, argc, argv);
    const int meeting = RunServerMeetingTest(dialogs, argc, argv);
    // A failing group does not stop those after it, as results are looked at only here. With
    // failures = 2 and journal = 1 the process returns 2.
    for (int result : {operations, failures, hostile, journal, journalWindow, oneRequest, numbers, meeting}) {
        if (result != 0)
            return result;
    }
    return 0;
}

#pragma once

class AppContext;

// For the process tests, which start the real application and end it with a signal: puts the
// application, right after launch, into the state named by VELTRANMOOR_TEST_STATE and prints
// "[Test] state ready: <name>" once it is there. Nothing happens when the variable is unset.
//   alert, blackout   the Snooze Guard alert (level 1) or the blackout (level 5) is up
//   alert-over-dashboard  the alert (level 1) is up over the open dashboard; the line gives
//                     the dashboard's X window id
//   dashboard         the dashboard is open
//   console-flood     the dashboard is open and the main thread writes console lines every few
//                     milliseconds, for as long as the application runs
//   windows           the dashboard, settings and recovery windows are open
//   minimised-dashboard  the dashboard and the HUD were shown, then the dashboard was minimised;
//                     the line gives the HUD's Dashboard button centre inside the HUD
//   accessibility     the dashboard and the HUD are shown, and the status item's popover is open
//                     over them; a line "tab <title>" on standard input shows that dashboard tab
//                     and prints "[Test] tab shown: <title>" once it is exposed
//   live-figures      the dashboard and the HUD are shown over a machine the test owns: sampling is
//                     stopped after its first sample and fixture samples stand in for it; a line
//                     "sample" on standard input publishes the next one, whose every figure differs,
//                     and "[Test] sample applied" follows once the views have told what changed
//   popover           the tray icon's popover is open over the dashboard; the line gives its
//                     content's size and the width of its scroll bar, and "[Test] popover has
//                     the focus" follows once it is the active window
//   recovery          the Work Guard recovery window is open
//   pause-sync        cloud sync is paused for an hour: its clients are stopped
//   cleanup           the pip cache ($XDG_CACHE_HOME/pip) is being emptied into the Trash
//   restore           $HOME/restore-source is being restored over $HOME/restore-target
//   busy              the main thread is held for 10 s from the moment the line is printed
namespace TestStates {

void apply(AppContext& context);

}  // namespace TestStates

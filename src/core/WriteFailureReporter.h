#pragma once

#include "core/FolderProblem.h"
#include "core/Result.h"

#include <QString>
#include <functional>
#include <optional>

// Every write of the application's own state, and every snapshot Work Guard fails to keep,
// reports its outcome here. A failure is said once per file and reason on the console, however
// often the write is retried, and told to the user (the lost-data hook: a desktop notice in the
// application) once per cause: the folder at fault and why where that is known (one folder
// left to another user stops every file in it), else the file and the reason. A write that
// succeeds again forgets its failures, so a later one is news. The caller keeps running on
// what it has in memory. Safe to call from any thread.
namespace WriteFailureReporter {

struct Failure {
    QString path;     // the file, or the folder, that could not be written
    QString reason;   // the failure's own text
    std::optional<FolderProblem> problem;  // the folder at fault and the way back, where known
    // What stops working, as the notice's title and its last words; empty for the application's
    // own files ("Veltranmoor cannot save its data", "What it holds is lost when Veltranmoor quits.").
    QString title;
    QString consequence;
    // What failed, in place of "<file name> cannot be written (<reason>)." where no folder is at fault.
    QString description;

    // The desktop notice: the title, and the folder at fault, whose it is and the way back where
    // known, else the file and the reason; then, on a line of its own, what it means. Names are
    // shown as plain, harmless text.
    QString noticeTitle() const;
    QString noticeBody() const;
};

// Reports `status` when it is a failure to write `path` (its folder is diagnosed for the user);
// a success forgets the failures of `path`. Returns `status` unchanged.
const Status& check(const QString& path, const Status& status);

// Reports a failure whose diagnosis the caller made.
void report(Failure failure);

// `path` can be written again: its failures (for `reason` only, when given) are forgotten.
void resolved(const QString& path, const QString& reason = {});

// Called, outside any lock, the first time a cause is reported. Empty to remove.
void setLostDataHook(std::function<void(const Failure& failure)> hook);

// Forgets what was reported (tests).
void reset();

}  // namespace WriteFailureReporter

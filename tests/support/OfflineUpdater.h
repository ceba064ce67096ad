#pragma once

#include "update/UpdateJob.h"
#include "update/Updater.h"

// An updater that never reaches the network: its checks find nothing newer
// (on their job's thread, as the program's do) and it starts nothing, and it
// counts what it was asked to do.
class OfflineUpdater final : public Updater
{
public:
    std::unique_ptr<UpdateJob> check(const UpdatePaths &) override
    {
        ++checks;
        return std::make_unique<UpdateJob>([](UpdateJob::Context &) { return UpdateCheck(); });
    }
    UpdateStart runUpdate(const UpdatePaths &, const QString &, UpdateUi &) override
    {
        ++updates;
        return UpdateStart();
    }

    int checks = 0;
    int updates = 0;
};

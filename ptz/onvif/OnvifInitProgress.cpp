/*
 * Adds the "Probe:" label to command names and strips it again; once a user command went out, none
 * is added.
 */
#include "ptz/onvif/OnvifInitProgress.h"

QString OnvifInitProgress::commandLabel(const QString &command) const
{
    if (autoProbe && !userCommandSent)
        return QStringLiteral("Probe:%1").arg(command);
    return command;
}

QString OnvifInitProgress::withoutLabel(const QString &command)
{
    if (command.startsWith(QLatin1String("Probe:")))
        return command.mid(6);
    return command;
}

#pragma once
// A database of the test's own on the test cluster's PostgreSQL (scripts/with-pg.sh).
#include "pgconnection.h"

#include <QString>

// An empty database `name` (digits only besides the prefix: it goes into CREATE DATABASE as it
// is) on the cluster; its connection string.
inline QString FreshDatabase(const QString& cluster, const QString& name)
{
    TPgConnection admin(cluster);
    admin.ExecScript(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").toStdString());
    admin.ExecScript(("CREATE DATABASE " + name).toStdString());
    return cluster + " dbname=" + name;
}

inline void DropDatabase(const QString& cluster, const QString& name)
{
    TPgConnection(cluster).ExecScript(
        ("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").toStdString());
}

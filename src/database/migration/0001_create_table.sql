-- +migrate Up
CREATE TABLE IF NOT EXISTS devices (
    id INTEGER PRIMARY KEY,
    ip TEXT,
    user TEXT,
    password TEXT,
    jwtoken TEXT,
    model TEXT,
    mac TEXT
);
CREATE TABLE IF NOT EXISTS tokens (
    id INTEGER PRIMARY KEY,
    key TEXT
);

-- +migrate Down
DROP TABLE IF EXISTS devices;
DROP TABLE IF EXISTS tokens;

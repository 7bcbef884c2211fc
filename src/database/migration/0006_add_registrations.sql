-- +migrate Up
-- A registration under way: written before the cloud is asked, removed once the miner is
-- stored in devices (or the cloud refused it). A row left behind names a miner the cloud may
-- have registered while this store did not keep it; the next registration of that MAC address
-- completes it.
CREATE TABLE IF NOT EXISTS registrations (
    mac TEXT PRIMARY KEY,
    ip TEXT NOT NULL,
    model TEXT NOT NULL,
    tokenkey TEXT NOT NULL,
    started INTEGER NOT NULL
);

-- +migrate Down
DROP TABLE IF EXISTS registrations;

-- +migrate Up
-- The miners' history: one row per minute, the points of every miner and the farm's totals of
-- that minute in one blob (history/minute_codec.h); the last 24 hours are kept.
CREATE TABLE IF NOT EXISTS history_minutes (
    minute INTEGER PRIMARY KEY,
    points BLOB NOT NULL
);

-- +migrate Down
DROP TABLE IF EXISTS history_minutes;

-- +migrate Up
ALTER TABLE devices ADD COLUMN correctpassword INTEGER DEFAULT 1;

-- +migrate Down
ALTER TABLE devices DROP COLUMN correctpassword;

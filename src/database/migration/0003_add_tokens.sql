-- +migrate Up
ALTER TABLE devices ADD COLUMN tokenkey TEXT;
ALTER TABLE tokens ADD COLUMN name TEXT DEFAULT 'test';
-- Devices stored before tokens had names belong to the newest token (NULL when there is none).
UPDATE devices SET tokenkey = (SELECT key FROM tokens ORDER BY id DESC LIMIT 1);

-- +migrate Down
ALTER TABLE devices DROP COLUMN tokenkey;
ALTER TABLE tokens DROP COLUMN name;

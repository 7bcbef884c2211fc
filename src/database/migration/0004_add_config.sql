-- +migrate Up
CREATE TABLE IF NOT EXISTS configs (
    id INTEGER DEFAULT 1,
    httpTimeout INTEGER DEFAULT 300000,
    wsWriteTimeout INTEGER DEFAULT 5000,
    passwordVerificationTimeout INTEGER DEFAULT 600000,
    retryConnectionTimeout INTEGER DEFAULT 60000,
    requestTimeout INTEGER DEFAULT 300,
    whatsminerDownloadLog INTEGER DEFAULT 1,
    cacheLogTimeout INTEGER DEFAULT 120000,
    loadingARP INTEGER DEFAULT 1,
    port INTEGER DEFAULT 8081,
    networkLocalListing INTEGER DEFAULT 1
);
INSERT INTO configs DEFAULT VALUES;

-- +migrate Down
DROP TABLE IF EXISTS configs;

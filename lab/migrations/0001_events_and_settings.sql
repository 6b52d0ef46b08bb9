-- SPDX-License-Identifier: GPL-3.0-or-later
-- Every usage line of every station, once each: the key is the station and its own
-- sequence number, so a line sent twice is ignored the second time.
CREATE TABLE events (
    station    text        NOT NULL,
    seq        bigint      NOT NULL CHECK (seq > 0),
    kind       text,                 -- login, logout or emergency; null for a line not understood
    name       text,                 -- null in open mode
    event_date text,                 -- MM-DD-YYYY, the station's local date as written
    event_time text,                 -- HH:MM, likewise
    minutes    bigint,               -- log-out and emergency lines
    line       text        NOT NULL, -- the usage-log line as the station wrote it
    line_bytes bytea,                -- its exact bytes, only when they are not UTF-8 text
    received   timestamptz NOT NULL DEFAULT now(),
    arrival    bigint      GENERATED ALWAYS AS IDENTITY,
    PRIMARY KEY (station, seq)
);
CREATE INDEX events_received ON events (received);

-- The lab's settings file, its exact bytes, in one row. Version 0 with no bytes is a lab that
-- no station has given settings yet; each accepted save adds one.
CREATE TABLE settings (
    only_row boolean     PRIMARY KEY DEFAULT true CHECK (only_row),
    version  bigint      NOT NULL DEFAULT 0,
    bytes    bytea       NOT NULL DEFAULT '',
    station  text,                   -- the station whose save this is
    saved    timestamptz
);
INSERT INTO settings DEFAULT VALUES;

-- Whoever changes the settings (a station, or an administrator with psql), every listening
-- station hears of it when the change commits.
CREATE FUNCTION settings_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('turnstile_settings', NEW.version::text);
    RETURN NEW;
END
$$;
CREATE TRIGGER settings_changed AFTER INSERT OR UPDATE ON settings
    FOR EACH ROW EXECUTE FUNCTION settings_changed();

-- How many of the given lines the server holds under the same numbers with other text: a
-- station that may only insert learns so whether another drive uses its name, without
-- reading anybody's events.
CREATE FUNCTION events_differing(p_station text, p_seqs bigint[], p_lines text[])
    RETURNS bigint LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
    SELECT count(*)
      FROM unnest(p_seqs, p_lines) AS given(seq, line)
      JOIN events e ON e.station = p_station AND e.seq = given.seq
     WHERE e.line IS DISTINCT FROM given.line
$$;
REVOKE ALL ON FUNCTION events_differing(text, bigint[], text[]) FROM PUBLIC;

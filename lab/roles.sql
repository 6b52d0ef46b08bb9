-- SPDX-License-Identifier: GPL-3.0-or-later
-- The lab's two roles, least privilege. Run as the owner of the schema, in the lab's
-- database, after turnstile-sync --init-schema; then give each role its password with psql's
-- \password, which sends only a hash.

-- Stations: add events, read and update the one settings row, nothing else.
CREATE ROLE turnstile_station LOGIN;
GRANT SELECT ON schema_version TO turnstile_station;
GRANT INSERT (station, seq, kind, name, event_date, event_time, minutes, line, line_bytes)
    ON events TO turnstile_station;
GRANT EXECUTE ON FUNCTION events_differing(text, bigint[], text[]) TO turnstile_station;
GRANT SELECT, UPDATE (version, bytes, station, saved) ON settings TO turnstile_station;

-- Reports: read the events only; the settings hold every user's password hash.
CREATE ROLE turnstile_report LOGIN;
GRANT SELECT ON schema_version, events TO turnstile_report;

-- SPDX-License-Identifier: GPL-3.0-or-later
-- The lab's two roles, least privilege. Run by a role that may create roles (the server's
-- superuser, postgres), in the lab's database, after turnstile-sync --init-schema:
--   psql -v ON_ERROR_STOP=1 -d turnstile -f roles.sql
-- then give each role its password with psql's \password, which sends only a hash.

-- Stations: one role for all of them. Each proves its name with its own key (turnstile-sync
-- --add-station) to the functions that add its lines and save the settings; it reads the one
-- settings row and nothing else.
-- A syncing station holds a connection only while it has something to send, but the role's
-- limit keeps room for the reports and the owner whatever happens: with PostgreSQL's default
-- max_connections of 100, 80 for the stations, 10 for the reports (docs/district.md).
CREATE ROLE turnstile_station LOGIN CONNECTION LIMIT 80;
GRANT SELECT ON schema_version TO turnstile_station;
GRANT SELECT (version, bytes) ON settings TO turnstile_station;
GRANT EXECUTE ON FUNCTION
    station_send(text, text, bigint[], text[], text[], text[], text[], bigint[], text[], bytea[]),
    settings_push(text, text, bigint, bytea)
    TO turnstile_station;

-- Reports: read the events only; the settings hold every user's password hash.
CREATE ROLE turnstile_report LOGIN CONNECTION LIMIT 10;
GRANT SELECT ON schema_version, events TO turnstile_report;

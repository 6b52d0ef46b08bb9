-- SPDX-License-Identifier: GPL-3.0-or-later
-- The events, a table a month by the stations' own dates, so that a district's years of lines
-- stay quick to add to, a report of some weeks reads those weeks' months, and the owner lets
-- old months go by dropping their tables. Lines without a date a month can be made of, or
-- dated far from today, are kept in events_other.

-- The first day of the month of a station's MM-DD-YYYY date, or null.
CREATE FUNCTION events_month(event_date text) RETURNS date
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN event_date ~ '^(0[1-9]|1[0-2])-[0-3][0-9]-[0-9]{4}$'
                     AND substr(event_date, 7, 4) <> '0000'
                THEN make_date(substr(event_date, 7, 4)::integer,
                               substr(event_date, 1, 2)::integer, 1) END
$$;

ALTER TABLE events RENAME TO events_unparted;
ALTER TABLE events_unparted RENAME CONSTRAINT events_pkey TO events_unparted_pkey;
ALTER INDEX events_received RENAME TO events_unparted_received;

-- A line's (station, seq) is unique across the months too: station_send alone writes here,
-- and compares every line under a number the station has used before, under the station's
-- own row lock. Each month's table enforces it within itself. The bound on a row's
-- size is station_send's too, so that an older lab's larger rows move with the rest.
CREATE TABLE events (
    station    text        NOT NULL,
    seq        bigint      NOT NULL CHECK (seq > 0),
    kind       text,
    name       text,
    event_date text,
    event_time text,
    minutes    bigint,
    line       text        NOT NULL,
    line_bytes bytea,
    received   timestamptz NOT NULL DEFAULT now(),
    arrival    bigint      GENERATED ALWAYS AS IDENTITY
) PARTITION BY RANGE (events_month(event_date));
CREATE INDEX events_received ON events (received);

CREATE TABLE events_other PARTITION OF events DEFAULT;
CREATE UNIQUE INDEX events_other_key ON events_other (station, seq);

-- The month's table, made if it is not there yet; rows of that month kept in events_other
-- until now move into it. Concurrent callers wait for each other.
CREATE FUNCTION events_add_month(p_month date) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    first date := date_trunc('month', p_month)::date;
    table_name text := 'events_' || to_char(date_trunc('month', p_month), 'YYYY_MM');
BEGIN
    IF to_regclass(table_name) IS NOT NULL THEN
        RETURN;
    END IF;
    PERFORM pg_advisory_xact_lock(hashtext('turnstile events_add_month'));
    IF to_regclass(table_name) IS NOT NULL THEN
        RETURN;
    END IF;
    EXECUTE format('CREATE TABLE %I (LIKE events INCLUDING DEFAULTS INCLUDING CONSTRAINTS, '
                   'CHECK (events_month(event_date) >= %L AND events_month(event_date) < %L))',
                   table_name, first, first + interval '1 month');
    EXECUTE format('WITH moved AS (DELETE FROM events_other WHERE events_month(event_date) >= %L '
                   'AND events_month(event_date) < %L RETURNING *) INSERT INTO %I SELECT * FROM moved',
                   first, first + interval '1 month', table_name);
    EXECUTE format('CREATE UNIQUE INDEX %I ON %I (station, seq)', table_name || '_key', table_name);
    EXECUTE format('ALTER TABLE events ATTACH PARTITION %I FOR VALUES FROM (%L) TO (%L)',
                   table_name, first, first + interval '1 month');
END
$$;
REVOKE ALL ON FUNCTION events_add_month(date) FROM PUBLIC;

-- Months that stations may make tables for by sending lines: the twelve before today's and
-- the next. Others come only from the owner, so that no station's clock makes thousands.
CREATE FUNCTION events_month_near(p_month date) RETURNS boolean
    LANGUAGE sql STABLE AS $$
    SELECT p_month >= date_trunc('month', now() - interval '12 months')
       AND p_month <= date_trunc('month', now() + interval '1 month')
$$;

-- Every row kept so far, in its month, its arrival number kept.
DO $$
DECLARE
    m date;
BEGIN
    FOR m IN SELECT DISTINCT events_month(event_date) FROM events_unparted
              WHERE events_month(event_date) IS NOT NULL LOOP
        PERFORM events_add_month(m);
    END LOOP;
END
$$;
INSERT INTO events OVERRIDING SYSTEM VALUE SELECT * FROM events_unparted;
SELECT setval(pg_get_serial_sequence('events', 'arrival'),
              greatest((SELECT max(arrival) FROM events_unparted), 1),
              (SELECT max(arrival) FROM events_unparted) IS NOT NULL);
-- Whoever could read the events (the reports) still can.
DO $$
DECLARE
    a record;
BEGIN
    FOR a IN SELECT e.grantee, e.privilege_type
               FROM pg_class c, aclexplode(c.relacl) e
              WHERE c.oid = 'events_unparted'::regclass AND e.grantee <> c.relowner LOOP
        EXECUTE format('GRANT %s ON events TO %s', a.privilege_type,
                       CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE a.grantee::regrole::text END);
    END LOOP;
END
$$;
DROP TABLE events_unparted;

-- A station's batch of lines, whole or not at all: rows the server holds are ignored, and if
-- any of them holds other text the whole batch is undone (SQLSTATE TS001, the count first in
-- the message). Answers how many rows were new. Only the caller's own rows are compared.
CREATE OR REPLACE FUNCTION station_send(p_station text, p_key text, p_seq bigint[],
                                        p_kind text[], p_name text[], p_date text[],
                                        p_time text[], p_minutes bigint[], p_line text[],
                                        p_line_bytes bytea[])
    RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    high bigint;
    inserted bigint;
    differing bigint;
    m date;
BEGIN
    -- The station's row, locked: a clone sending under the same name waits here, and then
    -- finds this batch's numbers used.
    PERFORM 1 FROM stations
      WHERE station = p_station AND key_hash = sha256(convert_to(p_key, 'UTF8'))
        FOR NO KEY UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'station "%" is not one of the lab''s, or this is not its key', p_station
            USING ERRCODE = 'invalid_authorization_specification';
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(p_line, p_line_bytes, p_kind, p_name, p_date, p_time)
                             AS r(line, lb, k, n, d, t)
                WHERE octet_length(r.line) > 65536 OR octet_length(r.lb) > 65536
                   OR octet_length(coalesce(r.k, '') || coalesce(r.n, '') || coalesce(r.d, '')
                                   || coalesce(r.t, '')) > 65536) THEN
        RAISE EXCEPTION 'a row is larger than a station writes' USING ERRCODE = 'check_violation';
    END IF;
    -- The highest number the station has used, in any month: a look at the end of each
    -- month's index. A line above it is new; one at or below it is compared.
    SELECT coalesce(max(seq), 0) INTO high FROM events WHERE station = p_station;
    FOR m IN SELECT DISTINCT events_month(d) FROM unnest(p_date) AS d LOOP
        IF m IS NOT NULL AND events_month_near(m) THEN
            PERFORM events_add_month(m);
        END IF;
    END LOOP;
    IF (SELECT min(s) FROM unnest(p_seq) AS s) <= high THEN
        SELECT count(*) INTO differing
          FROM unnest(p_seq, p_line, p_line_bytes) AS g(seq, line, lb)
          JOIN events e ON e.station = p_station AND e.seq = g.seq
         WHERE e.line IS DISTINCT FROM g.line OR e.line_bytes IS DISTINCT FROM g.lb;
        IF differing > 0 THEN
            RAISE EXCEPTION '% of the lines differ from those the server holds for station "%"',
                differing, p_station USING ERRCODE = 'TS001';
        END IF;
    END IF;
    INSERT INTO events (station, seq, kind, name, event_date, event_time, minutes, line,
                        line_bytes)
    SELECT DISTINCT ON (r.seq) p_station, r.seq, r.kind, r.name, r.d, r.t, r.m, r.line, r.lb
      FROM unnest(p_seq, p_kind, p_name, p_date, p_time, p_minutes, p_line, p_line_bytes)
           AS r(seq, kind, name, d, t, m, line, lb)
     WHERE r.seq > high
        OR NOT EXISTS (SELECT 1 FROM events e WHERE e.station = p_station AND e.seq = r.seq);
    GET DIAGNOSTICS inserted = ROW_COUNT;
    RETURN inserted;
END
$$;

-- The owner's retention: every month before `p_month` is dropped whole, and the rows of
-- events_other dated before it deleted. Answers how many months went.
CREATE FUNCTION events_forget_before(p_month date) RETURNS integer
    LANGUAGE plpgsql AS $$
DECLARE
    t record;
    dropped integer := 0;
BEGIN
    FOR t IN SELECT c.relname
               FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
              WHERE i.inhparent = 'events'::regclass AND c.relname ~ '^events_[0-9]{4}_[0-9]{2}$'
                AND to_date(substr(c.relname, 8), 'YYYY_MM') < date_trunc('month', p_month)
    LOOP
        EXECUTE format('DROP TABLE %I', t.relname);
        dropped := dropped + 1;
    END LOOP;
    DELETE FROM events_other WHERE events_month(event_date) < date_trunc('month', p_month);
    RETURN dropped;
END
$$;
REVOKE ALL ON FUNCTION events_forget_before(date) FROM PUBLIC;

-- SPDX-License-Identifier: GPL-3.0-or-later
-- Each station writes only its own rows: it proves its name with a key of its own, of which
-- the server keeps only a hash, and it reaches the tables only through the functions below.
-- One database role still serves every station, so that a pooler can share its connections.
CREATE TABLE stations (
    station  text        PRIMARY KEY CHECK (station <> '' AND octet_length(station) <= 255),
    key_hash bytea       NOT NULL CHECK (octet_length(key_hash) = 32),
    added    timestamptz NOT NULL DEFAULT now()
);

-- Rows no bigger than a station writes (a name of at most 4096 bytes in a line well under
-- 64 KiB). Rows from before are left as they are.
ALTER TABLE events ADD CONSTRAINT events_bounded CHECK (
    octet_length(station) <= 255
    AND octet_length(line) <= 65536
    AND coalesce(octet_length(line_bytes), 0) <= 65536
    AND octet_length(coalesce(kind, '') || coalesce(name, '') || coalesce(event_date, '')
                     || coalesce(event_time, '')) <= 65536) NOT VALID;

-- The station's own ceiling on a settings file.
ALTER TABLE settings ADD CONSTRAINT settings_bounded
    CHECK (octet_length(bytes) <= 16777216) NOT VALID;

-- The first place at or after `start` of any of `targets`' bytes in `b`, or 0. Looked for a
-- few KiB at a time, so that a long field costs its length and no more.
CREATE FUNCTION settings_find(b bytea, start integer, targets bytea) RETURNS integer
    LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    n integer := length(b);
    at integer := start;
    piece bytea;
    best integer;
    found integer;
BEGIN
    WHILE at <= n LOOP
        piece := substring(b FROM at FOR 4096);
        best := 0;
        FOR i IN 1 .. length(targets) LOOP
            found := position(substring(targets FROM i FOR 1) IN piece);
            IF found > 0 AND (best = 0 OR found < best) THEN
                best := found;
            END IF;
        END LOOP;
        IF best > 0 THEN
            RETURN at + best - 1;
        END IF;
        at := at + 4096;
    END LOOP;
    RETURN 0;
END
$$;

-- The field at `p` (1-based) as a station reads it: a quoted one runs to the next quote, and
-- what follows up to the separator is dropped; CR LF is one separator. `value` is null when
-- there is no field there, or its quote is never closed.
CREATE FUNCTION settings_field(b bytea, p integer, OUT value bytea, OUT next integer)
    LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    n integer := length(b);
    separators CONSTANT bytea := decode('2c0d0a', 'hex');
    q integer;
BEGIN
    value := NULL;
    next := n + 1;
    IF p > n THEN
        RETURN;
    END IF;
    IF get_byte(b, p - 1) = 34 THEN
        q := settings_find(b, p + 1, decode('22', 'hex'));
        IF q = 0 THEN
            RETURN;
        END IF;
        value := substring(b FROM p + 1 FOR q - p - 1);
        q := settings_find(b, q + 1, separators);
    ELSE
        q := settings_find(b, p, separators);
        value := substring(b FROM p FOR (CASE WHEN q = 0 THEN n + 1 ELSE q END) - p);
    END IF;
    IF q = 0 THEN
        RETURN;
    END IF;
    IF get_byte(b, q - 1) = 13 AND q < n AND get_byte(b, q) = 10 THEN
        next := q + 2;
    ELSE
        next := q + 1;
    END IF;
END
$$;

-- A number field's value, or null when a station would not read it as a number. Stricter than
-- the station at the far ends of a double's range, never looser.
CREATE FUNCTION settings_number(value bytea) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    parts text[];
    result numeric;
BEGIN
    IF value IS NULL OR length(value) > 400 THEN
        RETURN NULL;
    END IF;
    parts := regexp_match(convert_from(value, 'LATIN1'),
        '^[ \t]*([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+))(?:[eE]([+-]?[0-9]{1,4}))?[ \t]*$');
    IF parts IS NULL OR abs(coalesce(parts[2], '0')::integer) > 300 THEN
        RETURN NULL;
    END IF;
    result := (parts[1] || coalesce('e' || parts[2], ''))::numeric;
    IF abs(result) > 1e300 OR (result <> 0 AND abs(result) < 1e-300) THEN
        RETURN NULL;
    END IF;
    RETURN result;
END
$$;

-- Whether a station can start from these bytes: the header, then the users its mode calls
-- for (at most 100) or the open mode's line, each field there.
CREATE FUNCTION settings_valid(b bytea) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    f record;
    p integer := 1;
    mode numeric;
    users numeric;
    fields integer;
BEGIN
    IF b IS NULL OR length(b) < 5 OR length(b) > 16777216 THEN
        RETURN false;
    END IF;
    f := settings_field(b, p);
    mode := settings_number(f.value);
    IF mode IS NULL THEN
        RETURN false;
    END IF;
    f := settings_field(b, f.next);            -- the log's path
    IF f.value IS NULL THEN
        RETURN false;
    END IF;
    f := settings_field(b, f.next);            -- how often the entry file is saved
    IF settings_number(f.value) IS NULL THEN
        RETURN false;
    END IF;
    f := settings_field(b, f.next);            -- the supervisor's name
    IF f.value IS NULL THEN
        RETURN false;
    END IF;
    p := f.next;
    IF trunc(mode) = 1 THEN
        f := settings_field(b, p);
        users := settings_number(f.value);
        IF users IS NULL OR users >= 101 THEN
            RETURN false;
        END IF;
        p := f.next;
        fields := CASE WHEN users >= 1 THEN 3 * floor(users)::integer ELSE 0 END;
    ELSE
        fields := 2;                           -- the open hours and the supervisor's password
    END IF;
    FOR i IN 1 .. fields LOOP
        f := settings_field(b, p);
        IF f.value IS NULL THEN
            RETURN false;
        END IF;
        p := f.next;
    END LOOP;
    RETURN true;
END
$$;

-- Whoever changes the settings (a station, or an administrator with psql): one version up,
-- and a file a station can start from.
CREATE FUNCTION settings_checked() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW.version IS DISTINCT FROM OLD.version + 1 THEN
        RAISE EXCEPTION 'the settings move on one version at a time: % cannot follow %',
            NEW.version, OLD.version USING ERRCODE = 'check_violation';
    END IF;
    IF NOT settings_valid(NEW.bytes) THEN
        RAISE EXCEPTION 'these bytes are no settings file a station can start from'
            USING ERRCODE = 'check_violation';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER settings_checked BEFORE UPDATE ON settings FOR EACH ROW
    WHEN (OLD.version IS DISTINCT FROM NEW.version OR OLD.bytes IS DISTINCT FROM NEW.bytes)
    EXECUTE FUNCTION settings_checked();

-- Raises unless `p_key` is the key of station `p_station`.
CREATE FUNCTION station_check(p_station text, p_key text) RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM stations
                    WHERE station = p_station
                      AND key_hash = sha256(convert_to(p_key, 'UTF8'))) THEN
        RAISE EXCEPTION 'station "%" is not one of the lab''s, or this is not its key', p_station
            USING ERRCODE = 'invalid_authorization_specification';
    END IF;
END
$$;
REVOKE ALL ON FUNCTION station_check(text, text) FROM PUBLIC;

-- A station's batch of lines, whole or not at all: rows the server holds are ignored, and if
-- any of them holds other text the whole batch is undone (SQLSTATE TS001, the count first in
-- the message). Answers how many rows were new. Only the caller's own rows are compared.
CREATE FUNCTION station_send(p_station text, p_key text, p_seq bigint[], p_kind text[],
                             p_name text[], p_date text[], p_time text[], p_minutes bigint[],
                             p_line text[], p_line_bytes bytea[])
    RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    inserted bigint;
    differing bigint;
BEGIN
    PERFORM station_check(p_station, p_key);
    INSERT INTO events (station, seq, kind, name, event_date, event_time, minutes, line,
                        line_bytes)
    SELECT p_station, r.seq, r.kind, r.name, r.d, r.t, r.m, r.line, r.lb
      FROM unnest(p_seq, p_kind, p_name, p_date, p_time, p_minutes, p_line, p_line_bytes)
           AS r(seq, kind, name, d, t, m, line, lb)
    ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS inserted = ROW_COUNT;
    IF inserted < cardinality(p_seq) THEN
        SELECT count(*) INTO differing
          FROM unnest(p_seq, p_line, p_line_bytes) AS g(seq, line, lb)
          JOIN events e ON e.station = p_station AND e.seq = g.seq
         WHERE e.line IS DISTINCT FROM g.line OR e.line_bytes IS DISTINCT FROM g.lb;
        IF differing > 0 THEN
            RAISE EXCEPTION '% of the lines differ from those the server holds for station "%"',
                differing, p_station USING ERRCODE = 'TS001';
        END IF;
    END IF;
    RETURN inserted;
END
$$;
REVOKE ALL ON FUNCTION station_send(text, text, bigint[], text[], text[], text[], text[],
                                    bigint[], text[], bytea[]) FROM PUBLIC;

-- A station's save of the settings, taken only as the version after `p_base`. Answers whether
-- it was taken, and the row as it stands. Waits at most 5 s for the row.
CREATE FUNCTION settings_push(p_station text, p_key text, p_base bigint, p_bytes bytea)
    RETURNS TABLE (accepted boolean, now_version bigint, now_bytes bytea)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT SET lock_timeout = '5s' AS $$
BEGIN
    PERFORM station_check(p_station, p_key);
    UPDATE settings s SET version = s.version + 1, bytes = p_bytes, station = p_station,
                          saved = now()
     WHERE s.version = p_base
    RETURNING true, s.version, s.bytes INTO accepted, now_version, now_bytes;
    IF NOT FOUND THEN
        SELECT false, s.version, s.bytes INTO accepted, now_version, now_bytes FROM settings s;
    END IF;
    RETURN NEXT;
END
$$;
REVOKE ALL ON FUNCTION settings_push(text, text, bigint, bytea) FROM PUBLIC;

-- The comparison that let any station count and rebuild another's lines goes. Every role but
-- the owner loses its writes to the events, which could be under any station's name, and all
-- it had of the settings, which hold every user's password hash: lab/roles.sql's grants,
-- run again, give the stations the functions and the reading they need.
DROP FUNCTION events_differing(text, bigint[], text[]);
DO $$
DECLARE
    grantee text;
BEGIN
    FOR grantee IN
        SELECT DISTINCT a.grantee::regrole::text
          FROM pg_class c, aclexplode(c.relacl) a
         WHERE c.oid IN ('events'::regclass, 'settings'::regclass)
           AND a.grantee NOT IN (0, c.relowner)
        UNION
        SELECT DISTINCT a.grantee::regrole::text
          FROM pg_attribute t, aclexplode(t.attacl) a
         WHERE t.attrelid IN ('events'::regclass, 'settings'::regclass) AND a.grantee <> 0
    LOOP
        EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON events FROM %s', grantee);
        EXECUTE format('REVOKE ALL ON settings FROM %s', grantee);
    END LOOP;
END
$$;
